# Checks that the DLL carries its compiler runtime: it must load on a Windows
# without MinGW, so it may import from system DLLs only, never from the
# MinGW runtime DLLs.
#
#   cmake -DLIBRARY=<file.dll> -DTOOL=<objdump> -P check_dll_imports.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TOOL}" -p "${LIBRARY}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} -p ${LIBRARY} failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" entries "${out}")
if(NOT entries)
  message(FATAL_ERROR "${LIBRARY}: no import table found")
endif()
set(imports)
set(runtime)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${entry}")
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" lower)
  if(lower MATCHES "^(libstdc\\+\\+|libgcc|libwinpthread|libssp|libgomp|libquadmath|libatomic)")
    list(APPEND runtime "${dll}")
  endif()
endforeach()
string(REPLACE ";" " " imports "${imports}")
if(runtime)
  string(REPLACE ";" " " runtime "${runtime}")
  message(FATAL_ERROR "${LIBRARY} needs the MinGW runtime DLLs ${runtime} (imports: ${imports})")
endif()
message(STATUS "${LIBRARY} imports only ${imports}")
