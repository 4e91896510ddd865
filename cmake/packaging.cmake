# Packaging: installed files beyond the programs, and the Debian package.
#
#   cmake --install BUILD --prefix DIR   bin/feldkorb, libexec/feldkorb/command,
#                                        share/man/man1/feldkorb.1,
#                                        share/doc/feldkorb/examples/
#   cmake --build BUILD --target uninstall   removes it again (cmake/uninstall.cmake)
#   cd BUILD && cpack -G DEB             feldkorb_1.22_<arch>.deb, prefix /usr
#
# The package's dependencies are worked out by dpkg-shlibdeps, which needs
# the Debian packages dpkg-dev and file on the machine that runs cpack; a
# static build (the default) has none.

install(FILES ${PROJECT_SOURCE_DIR}/doc/feldkorb.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The example pages and the recipes that the manual page points to.
install(FILES
          ${PROJECT_SOURCE_DIR}/examples/beispiel.html
          ${PROJECT_SOURCE_DIR}/examples/kontakt.html
          ${PROJECT_SOURCE_DIR}/examples/bestellung.html
          ${PROJECT_SOURCE_DIR}/examples/altseite.html
          ${PROJECT_SOURCE_DIR}/examples/anmeldung.html
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS
          ${PROJECT_SOURCE_DIR}/examples/scan_folder.sh
          ${PROJECT_SOURCE_DIR}/examples/post_template.sh
          ${PROJECT_SOURCE_DIR}/examples/post_template.py
          ${PROJECT_SOURCE_DIR}/examples/prepare_page.py
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME feldkorb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "FELDKORB-Team")
set(CPACK_PACKAGE_CONTACT "FELDKORB-Team <team@feldkorb.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extracts the default values of the form fields of an HTML page")
set(CPACK_PACKAGE_DESCRIPTION
  "feldkorb reads an HTML page and finds its form fields (input, textarea,\n"
  "select and select multiple tags that begin with the name attribute). It\n"
  "writes five text files into the current directory: the list of the field\n"
  "tags found, the list of the field names, and three templates of the fields'\n"
  "default values as key=value lines: one with German comments that say what\n"
  "may be entered, a plain one, and one that marks each line as an option or\n"
  "as a free value.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME feldkorb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "FELDKORB-Team <team@feldkorb.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://feldkorb.example.org/")
# What the example scripts use: html5lib for prepare_page.py, curl for
# posting a template.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-html5lib, curl")
# A static build depends on no shared library.
if(FELDKORB_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

find_program(FELDKORB_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FELDKORB_FILE_PROGRAM file)
if(NOT FELDKORB_STATIC AND (NOT FELDKORB_DPKG_SHLIBDEPS OR NOT FELDKORB_FILE_PROGRAM))
  message(STATUS "cpack -G DEB needs dpkg-shlibdeps (package dpkg-dev) and file; not found")
endif()

include(CPack)

if(BUILD_TESTING)
  # The installed tree holds the three files and runs the worked example.
  add_test(NAME install_runs
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})

  # Each example page gives the five files and the console text kept under
  # tests/expected/<page>.
  foreach(page IN ITEMS beispiel kontakt bestellung altseite)
    add_test(NAME example_${page}
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/example_test.sh
                     $<TARGET_FILE:feldkorb> ${CMAKE_SOURCE_DIR}/examples/${page}.html
                     ${CMAKE_SOURCE_DIR}/tests/expected/${page})
  endforeach()

  # The manual page formats without warnings (only where groff is installed).
  find_program(FELDKORB_GROFF groff)
  if(FELDKORB_GROFF)
    add_test(NAME man_page_lint
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/man_lint.sh ${PROJECT_SOURCE_DIR}/doc/feldkorb.1)
  endif()
endif()
