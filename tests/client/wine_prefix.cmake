# Prepares the Wine prefix that the Windows build's tests share (WINEPREFIX
# and WINEDEBUG come from the test's environment): creates it, and selects
# Wine's null display driver, so that programs can create windows and draw
# with GDI without an X display, the same on a desktop and in CI.
#
#   cmake -DWINE=<wine> [-DGRAPHICS=x11] [-DDPI=144] -P wine_prefix.cmake
#
# GRAPHICS=x11 makes a prefix whose windows go to the X display in DISPLAY
# (the tests of real windows, under Xvfb). DPI sets the screen resolution the
# prefix's programs see (LogPixels; 96 when not given).

cmake_minimum_required(VERSION 3.25)

if(NOT GRAPHICS)
  set(GRAPHICS null)
endif()

# Made before: Wine itself brings a prefix up to date when its version changes.
set(user_reg "$ENV{WINEPREFIX}/user.reg")
if(NOT DPI)
  set(DPI 96)
endif()
math(EXPR dpi_hex "${DPI}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "0x" "" dpi_hex "${dpi_hex}")
string(LENGTH "${dpi_hex}" n)
math(EXPR pad "8 - ${n}")
string(REPEAT "0" ${pad} zeros)
if(EXISTS "${user_reg}")
  file(STRINGS "${user_reg}" graphics REGEX "^\"Graphics\"=\"${GRAPHICS}\"")
  file(STRINGS "${user_reg}" dpi REGEX "^\"LogPixels\"=dword:${zeros}${dpi_hex}")
  if(graphics AND (dpi OR DPI EQUAL 96))
    message(STATUS "Wine prefix $ENV{WINEPREFIX} is ready")
    return()
  endif()
endif()

execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${rc}) for the prefix $ENV{WINEPREFIX}")
endif()
execute_process(COMMAND ${WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d ${GRAPHICS} /f
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not select Wine's ${GRAPHICS} display driver (${rc})")
endif()
if(NOT DPI EQUAL 96)
  execute_process(COMMAND ${WINE} reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d ${DPI} /f
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not set the prefix's resolution to ${DPI} dpi (${rc})")
  endif()
endif()
