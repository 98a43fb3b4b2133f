# Checks that the effect library exports exactly the 23 plain names, nothing
# more, nothing decorated.
#
#   cmake -DLIBRARY=<file> -DKIND=pe -DTOOL=<objdump> -P check_exports.cmake
#   cmake -DLIBRARY=<file> -DKIND=elf -DTOOL=<nm> -P check_exports.cmake
#
# pe: the name table of `objdump -p` (and as many address entries as names,
# so there is no export by ordinal only); elf: `nm -D --defined-only`.

cmake_minimum_required(VERSION 3.25)

set(expected
  DelphiCheckInputFormat DelphiConnectEditor DelphiCreateEditor DelphiCreateEffect
  DelphiDDXSDKVersion DelphiDestroyEditor DelphiEffectCLSID DelphiEffectDesc
  DelphiEffectHelpFile DelphiEffectName DelphiFocusEditor DelphiFreeEffect
  DelphiGetEditorSize DelphiGetParameter DelphiGetParamsDirty DelphiPropertiesCLSID
  DelphiPropertiesName DelphiSetInputFormat DelphiSetParameter DelphiSetParamsDirty
  DelphiStartTransform DelphiStopTransform DelphiTransformInPlace)

foreach(var LIBRARY KIND TOOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports.cmake: -D${var}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY} does not exist")
endif()

if(KIND STREQUAL "pe")
  execute_process(COMMAND "${TOOL}" -p "${LIBRARY}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -p failed (${rc}): ${err}")
  endif()
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(names)
  set(addresses 0)
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Export Address Table -- ")
      set(section address_table)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section name_table)
    elseif(line MATCHES "^[ \t]*$" OR NOT line MATCHES "^[ \t]")
      set(section "")
    elseif(section STREQUAL "address_table" AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] ")
      math(EXPR addresses "${addresses} + 1")
    elseif(section STREQUAL "name_table" AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" name)
      list(APPEND names "${name}")
    endif()
  endforeach()
  list(LENGTH names count)
  if(NOT addresses EQUAL count)
    message(SEND_ERROR "${LIBRARY}: ${addresses} exported addresses but ${count} names (exports by ordinal only?)")
  endif()
elseif(KIND STREQUAL "elf")
  execute_process(COMMAND "${TOOL}" -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -D --defined-only failed (${rc}): ${err}")
  endif()
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(names)
  foreach(line IN LISTS lines)
    # "address type name", or "type name" for symbols without an address
    if(line MATCHES "^([0-9a-fA-F]+ +)?[A-Za-z] +(.+)$")
      string(STRIP "${CMAKE_MATCH_2}" name)
      list(APPEND names "${name}")
    elseif(NOT line STREQUAL "")
      message(SEND_ERROR "unexpected line from ${TOOL}: ${line}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "KIND must be pe or elf")
endif()

list(SORT names)
set(extra ${names})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${names})
set(duplicates ${names})
list(REMOVE_DUPLICATES duplicates)
list(LENGTH names count)
list(LENGTH duplicates unique)

if(extra OR missing OR NOT count EQUAL unique)
  string(REPLACE ";" " " extra "${extra}")
  string(REPLACE ";" " " missing "${missing}")
  message(FATAL_ERROR "${LIBRARY} exports ${count} names\n  unexpected: ${extra}\n  missing: ${missing}")
endif()
message(STATUS "${LIBRARY}: exactly the ${count} exports")
