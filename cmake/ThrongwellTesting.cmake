# tw_add_test(NAME name LABELS l... SOURCES s... LIBS l...
#             [ENVIRONMENT e...] [TIMEOUT seconds] [RESOURCE_LOCK r...] [SHARDS n])
# One GoogleTest program.
#
# Natively every case is a CTest test of its own, "name/Suite.Case", found by
# listing the program's cases after it is linked; so ctest -j runs the cases of
# one program side by side, and a failing case is named in ctest's summary.
# `ctest -R name` still selects the whole program. The properties given here
# apply to each case.
#
# When cross-building for Windows the program runs under the emulator (Wine)
# that the toolchain names; listing its cases would start Wine at build time,
# before the test prefix exists, so there it stays one test, or SHARDS tests
# ("name/shard-k", GoogleTest's own sharding) for a long program.
include(GoogleTest)

function(tw_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;SHARDS" "LABELS;SOURCES;LIBS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tw_gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT WIN32)
    # The cases' names are known only once the program is linked; their
    # properties follow in a file of their own that ctest reads after the
    # list of cases (gtest_discover_tests would flatten list-valued
    # properties such as several labels).
    gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}/" EXTRA_ARGS --gtest_brief=1 NO_PRETTY_VALUES
                         DISCOVERY_TIMEOUT 120 TEST_LIST ${T_NAME}_CASES)
    set(quoted " LABELS [==[${T_LABELS}]==]")
    foreach(p TIMEOUT ENVIRONMENT RESOURCE_LOCK)
      if(T_${p})
        string(APPEND quoted " ${p} [==[${T_${p}}]==]")
      endif()
    endforeach()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
    file(WRITE ${file} "if(${T_NAME}_CASES)\n  set_tests_properties(\${${T_NAME}_CASES} PROPERTIES${quoted})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    return()
  endif()
  set(names ${T_NAME})
  set(shard_env "")
  if(T_SHARDS AND T_SHARDS GREATER 1)
    set(names "")
    math(EXPR last "${T_SHARDS} - 1")
    foreach(k RANGE ${last})
      list(APPEND names ${T_NAME}/shard-${k})
    endforeach()
  endif()
  set(k 0)
  foreach(name IN LISTS names)
    add_test(NAME ${name} COMMAND ${T_NAME} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    if(T_TIMEOUT)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
    if(T_RESOURCE_LOCK)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    set(env ${T_ENVIRONMENT})
    if(T_SHARDS AND T_SHARDS GREATER 1)
      list(APPEND env GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${k})
    endif()
    tw_wine_test(${name} ENVIRONMENT ${env})
    math(EXPR k "${k} + 1")
  endforeach()
endfunction()

# tw_wine_test(test... [ENVIRONMENT e...])
# In the Windows build: tests whose program runs under Wine share one quiet
# prefix in the build folder (Wine runs programs of one prefix side by side
# through its one wineserver), and wait until the wine_prefix test has created
# it (tests/CMakeLists.txt), so that parallel first runs do not race to make
# it. The build folder, where ThrongwellX42.dll lies, is on the Windows search
# path of programs that link against the DLL. Extra environment entries are
# added. Does nothing in the native build.
function(tw_wine_test)
  cmake_parse_arguments(W "" "" "ENVIRONMENT" ${ARGN})
  if(WIN32)
    string(REPLACE "/" "\\" dll_dir "Z:${PROJECT_BINARY_DIR}")
    set_tests_properties(${W_UNPARSED_ARGUMENTS} PROPERTIES
      ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;WINEPATH=${dll_dir};${W_ENVIRONMENT}"
      FIXTURES_REQUIRED wine_prefix)
  endif()
endfunction()

# tw_add_layer(target dir DEPS d...)
# One static library per source folder, from every .cpp in it (subfolders
# included). A folder without sources yet gives an interface library, so the
# layers above can already depend on it.
function(tw_add_layer target)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()
