# Where `cmake --install` and the Debian package put things (the same tree):
#
#   bin/throngwell                            the renderer
#   <libdir>/throngwell/ThrongwellX42.so      the effect library, private to
#                                             the renderer and the plugin
#                                             (<libdir> is lib/<multiarch> for
#                                             the prefix /usr, else lib)
#   lib/lv2/throngwell.lv2/                   the LV2 bundle: metadata, DSP
#                                             and UI modules
#   share/man/man1/throngwell.1               the manual page
#   share/doc/throngwell/                     the user guide, the copyright and the
#                                             examples (the PipeWire filter-chain)
#
# Nothing outside the project links the effect library, so it has no soname
# and no place on the linker's path: the renderer and the bundle's modules
# find it through a RUNPATH relative to themselves ($ORIGIN), which keeps the
# tree relocatable under any prefix or DESTDIR.
include(GNUInstallDirs)

set(TW_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/throngwell)
set(TW_INSTALL_LV2DIR lib/lv2/throngwell.lv2)
set(TW_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/throngwell)

# The RUNPATH entry that leads from a file installed in `from` (a folder
# under the prefix) to the private library folder.
function(tw_private_runpath out from)
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${TW_INSTALL_PRIVATE_LIBDIR})
  set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
endfunction()

# Who makes the effect, as the package's Maintainer field and the plugin's
# doap:maintainer show it.
set(THRONGWELL_MAINTAINER_NAME "Throngwell developers" CACHE STRING "The project as the maintainer of its releases")
set(THRONGWELL_MAINTAINER_EMAIL "throngwell@example.org" CACHE STRING "The project's mailbox")
set(THRONGWELL_HOMEPAGE "https://throngwell.example.org/" CACHE STRING "The project's home page")
set(THRONGWELL_LICENSE_URI "http://spdx.org/licenses/MIT" CACHE STRING "The licence, as the plugin's metadata names it")

# What tools/package/make_deb.sh needs to know of this configuration.
file(WRITE ${PROJECT_BINARY_DIR}/package/identity
  "version=${PROJECT_VERSION}.0\nprefix=${CMAKE_INSTALL_PREFIX}\n"
  "maintainer_name=${THRONGWELL_MAINTAINER_NAME}\nmaintainer_email=${THRONGWELL_MAINTAINER_EMAIL}\n"
  "homepage=${THRONGWELL_HOMEPAGE}\n")

install(FILES ${PROJECT_SOURCE_DIR}/docs/throngwell.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/docs/copyright
        DESTINATION ${TW_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${TW_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/examples/pipewire/throngwell-choir.conf DESTINATION ${TW_INSTALL_DOCDIR}/examples/pipewire)
install(FILES ${PROJECT_SOURCE_DIR}/examples/presets/close-duet.preset DESTINATION ${TW_INSTALL_DOCDIR}/examples/presets)
