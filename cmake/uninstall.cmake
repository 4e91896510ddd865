# Removal of what `cmake --install` put in place:
#
#   cmake --build BUILD --target uninstall
#
# CMake's own install_manifest.txt cannot serve: cpack runs the same install
# rules into its staging tree and writes that file again, with the package's
# /usr paths. So each install keeps a manifest of its own,
# BUILD/feldkorb_installed.txt, which cpack's installs leave alone: every file
# installed and every directory that the install made, for every prefix
# installed to from this build tree. The target removes them (a directory
# only when it is empty) and then the manifest.

set(FELDKORB_MANIFEST ${CMAKE_BINARY_DIR}/feldkorb_installed.txt)
# Every directory that an install rule writes into, below the prefix.
set(FELDKORB_DESTINATIONS
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_LIBEXECDIR}/feldkorb
  ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DOCDIR}/examples)

# Before the first file: which of those directories are not there yet.
install(CODE "set(FELDKORB_MANIFEST \"${FELDKORB_MANIFEST}\")
set(FELDKORB_DESTINATIONS \"${FELDKORB_DESTINATIONS}\")
set(FELDKORB_STEP begin)
include(\"${CMAKE_CURRENT_LIST_DIR}/install_manifest.cmake\")")

# After the last file, wherever later rules are added: the manifest.
function(feldkorb_write_install_manifest)
  install(CODE "set(FELDKORB_STEP end)
include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install_manifest.cmake\")")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL feldkorb_write_install_manifest)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DFELDKORB_MANIFEST=${FELDKORB_MANIFEST}
          -P ${CMAKE_CURRENT_LIST_DIR}/uninstall_run.cmake
  COMMENT "Removing what was installed from this build tree"
  VERBATIM)
