# Debian packages (cpack -G DEB in the build folder): qmend, the terminal program alone with no
# Qt dependency, and quillmend, the desktop program. Their library dependencies come from
# dpkg-shlibdeps on the built programs.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmend)
set(CPACK_PACKAGE_VENDOR "Quillmend")
set(CPACK_PACKAGE_CONTACT "Quillmend <${QM_AUTHOR_MAIL}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmend <${QM_AUTHOR_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/quillmend")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_QMEND_PACKAGE_NAME qmend)
set(CPACK_DEBIAN_QMEND_PACKAGE_SECTION utils)
string(CONCAT CPACK_DEBIAN_QMEND_DESCRIPTION
    "find and replace Perl regular expressions in files and names\n"
    "qmend searches file contents, file names and folder names for Perl 5\n"
    "regular expressions and replaces them, one confirmed occurrence at a time\n"
    "or all at once. Searches print grep-style lines, counts or JSON lines;\n"
    "standard input works as a filter. Every file is rewritten through a\n"
    "complete new copy that atomically takes its place.")
set(CPACK_DEBIAN_QUILLMEND_PACKAGE_NAME quillmend)
set(CPACK_DEBIAN_QUILLMEND_PACKAGE_SECTION editors)
string(CONCAT CPACK_DEBIAN_QUILLMEND_DESCRIPTION
    "find and replace Perl regular expressions in many files (desktop)\n"
    "Quillmend's window collects files and folders, shows every occurrence\n"
    "of a Perl 5 regular expression in its context and replaces it on\n"
    "confirmation. The terminal program is in the package qmend.")

# What Debian's policy asks of every package: its copyright and a compressed changelog (and
# compressed manual pages, see cli/).
set(QM_DEB_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${QM_DEB_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n < '${CMAKE_CURRENT_LIST_DIR}/changelog' > '${QM_DEB_CHANGELOG}'"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(qm_deb_changelog ALL DEPENDS ${QM_DEB_CHANGELOG})
foreach(component qmend quillmend)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${QM_DEB_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

set(CPACK_COMPONENTS_ALL qmend)
if(QM_BUILD_SHELL)
  list(APPEND CPACK_COMPONENTS_ALL quillmend)
endif()
include(CPack)
