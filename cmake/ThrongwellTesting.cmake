# tw_add_test(NAME name LABELS l... SOURCES s... LIBS l...)
# One GoogleTest program registered as one CTest test. When cross-building for
# Windows the program runs under the emulator (Wine) that the toolchain names.
function(tw_add_test)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tw_gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  tw_wine_test(${T_NAME})
endfunction()

# tw_wine_test(test...)
# In the Windows build: tests whose program runs under Wine share one quiet
# prefix in the build folder, and wait until the wine_prefix test has created
# it (tests/CMakeLists.txt), so that parallel first runs do not race to make
# it. The build folder, where ThrongwellX42.dll lies, is on the Windows search
# path of programs that link against the DLL. Does nothing in the native build.
function(tw_wine_test)
  if(WIN32)
    string(REPLACE "/" "\\" dll_dir "Z:${PROJECT_BINARY_DIR}")
    set_tests_properties(${ARGN} PROPERTIES
      ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;WINEPATH=${dll_dir}"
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
