# The editor's pictures: tools/editor_art draws them as BMP files into the
# build folder, and each file is built into tw_editor as a byte array.
# In the Windows build the drawing program is a Windows program: it runs
# under the emulator (Wine) in the build folder's own prefix, which the tests
# share later.

set(tw_editor_art_names
  IFacePlate iKnobLight iKnobLightDisabled iKnob iKnobDisabled iKnobDark iKnobDarkDisabled
  InnerDot IShimmer1 IShimmer2 IShimmer3 IShimmer4
  iUpOn iUpOff IUpOff2 IUpOff3 IUpOff4 iDownOn iDownOff iUpOffDis IUpOnDis
  iDisplayBorder iLCDHole)

set(tw_art_dir ${CMAKE_CURRENT_BINARY_DIR}/art)
set(tw_art_bmps)
set(tw_art_sources)
set(tw_art_table "")
foreach(name IN LISTS tw_editor_art_names)
  list(APPEND tw_art_bmps ${tw_art_dir}/${name}.bmp)
endforeach()

if(CMAKE_CROSSCOMPILING)
  set(tw_art_run ${CMAKE_COMMAND}
    -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DWINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix
    -DPREFIX_SCRIPT=${PROJECT_SOURCE_DIR}/tests/client/wine_prefix.cmake
    -DPROGRAM=$<TARGET_FILE:editor_art> -DOUTPUT=${tw_art_dir}
    -P ${PROJECT_SOURCE_DIR}/tools/editor_art/run_under_wine.cmake)
else()
  set(tw_art_run $<TARGET_FILE:editor_art> ${tw_art_dir})
endif()

add_custom_command(OUTPUT ${tw_art_bmps}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tw_art_dir}
  COMMAND ${tw_art_run}
  DEPENDS editor_art ${PROJECT_SOURCE_DIR}/tools/editor_art/run_under_wine.cmake
  COMMENT "Drawing the editor's pictures"
  VERBATIM)
add_custom_target(tw_editor_art_files DEPENDS ${tw_art_bmps})

foreach(name IN LISTS tw_editor_art_names)
  set(out ${tw_art_dir}/${name}.c)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${tw_art_dir}/${name}.bmp -DOUTPUT=${out} -DSYMBOL=tw_art_${name}
            -P ${PROJECT_SOURCE_DIR}/tools/embed_file.cmake
    DEPENDS ${tw_art_dir}/${name}.bmp ${PROJECT_SOURCE_DIR}/tools/embed_file.cmake
    COMMENT "Embedding picture ${name}"
    VERBATIM)
  list(APPEND tw_art_sources ${out})
  string(APPEND tw_art_table "TW_EDITOR_ART(${name})\n")
endforeach()

# The list of names for editor_assets.cpp, rewritten only when it changes.
file(CONFIGURE OUTPUT ${tw_art_dir}/editor_art_table.inc CONTENT "${tw_art_table}")
target_sources(tw_editor PRIVATE ${tw_art_sources})
target_include_directories(tw_editor PRIVATE ${tw_art_dir})
add_dependencies(tw_editor tw_editor_art_files)
