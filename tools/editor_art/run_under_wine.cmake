# Runs the Windows build of the picture generator under Wine:
#   cmake -DWINE=<wine> -DWINEPREFIX=<prefix> -DPREFIX_SCRIPT=<wine_prefix.cmake>
#         -DPROGRAM=<editor_art.exe> -DOUTPUT=<folder> -P run_under_wine.cmake
# The prefix is the one the build folder's tests use; it is prepared the way
# the tests' fixture prepares it, so that the fixture finds it ready.
cmake_minimum_required(VERSION 3.25)
foreach(v WINE WINEPREFIX PREFIX_SCRIPT PROGRAM OUTPUT)
  if(NOT ${v})
    message(FATAL_ERROR "run_under_wine.cmake needs ${v}")
  endif()
endforeach()
set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} "-all")
execute_process(COMMAND ${CMAKE_COMMAND} -DWINE=${WINE} -P ${PREFIX_SCRIPT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not prepare the Wine prefix ${WINEPREFIX}")
endif()
execute_process(COMMAND ${WINE} ${PROGRAM} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed under Wine (${rc})")
endif()
