# Prepares the Wine prefix that the Windows build's tests share (WINEPREFIX
# and WINEDEBUG come from the test's environment): creates it, and selects
# Wine's null display driver, so that programs can create windows and draw
# with GDI without an X display, the same on a desktop and in CI.
#
#   cmake -DWINE=<wine> [-DGRAPHICS=x11] -P wine_prefix.cmake
#
# GRAPHICS=x11 makes a prefix whose windows go to the X display in DISPLAY
# (the tests of real windows, under Xvfb).

cmake_minimum_required(VERSION 3.25)

if(NOT GRAPHICS)
  set(GRAPHICS null)
endif()

# Made before: Wine itself brings a prefix up to date when its version changes.
set(user_reg "$ENV{WINEPREFIX}/user.reg")
if(EXISTS "${user_reg}")
  file(STRINGS "${user_reg}" graphics REGEX "^\"Graphics\"=\"${GRAPHICS}\"")
  if(graphics)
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
