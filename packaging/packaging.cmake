# Debian packages (cpack -G DEB in the build folder): qmend, the terminal program alone with no
# Qt dependency, and quillmend, the desktop program. Their library dependencies come from
# dpkg-shlibdeps on the built programs, and libgit2's from its package (below).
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

# qmend loads libgit2 by its soname only when it reads ignore rules or globs, so dpkg-shlibdeps,
# which sees the libraries a program links, leaves it out: the dependency it would write comes
# from the shlibs of the package that holds that soname here. The desktop program walks folders
# without those rules and never loads it.
set(QM_DEB_LIBGIT2 "")
find_program(QM_DPKG_QUERY dpkg-query)
if(QM_DPKG_QUERY AND QM_LIBGIT2_SONAME MATCHES "^(.+)\\.so\\.(.+)$")
  set(qm_shlibs_key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  execute_process(COMMAND ${QM_DPKG_QUERY} -S ${LIBGIT2_LIBDIR}/${QM_LIBGIT2_SONAME}
                  OUTPUT_VARIABLE qm_owner ERROR_QUIET RESULT_VARIABLE qm_failed)
  if(NOT qm_failed AND qm_owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
    execute_process(COMMAND ${QM_DPKG_QUERY} --control-show ${CMAKE_MATCH_1} shlibs
                    OUTPUT_VARIABLE qm_shlibs ERROR_QUIET RESULT_VARIABLE qm_failed)
    string(REPLACE "\n" ";" qm_shlibs "${qm_shlibs}")
    foreach(line IN LISTS qm_shlibs)
      string(FIND "${line}" "${qm_shlibs_key}" qm_at)
      if(NOT qm_failed AND qm_at EQUAL 0)
        string(LENGTH "${qm_shlibs_key}" qm_at)
        string(SUBSTRING "${line}" ${qm_at} -1 QM_DEB_LIBGIT2)
        string(STRIP "${QM_DEB_LIBGIT2}" QM_DEB_LIBGIT2)
      endif()
    endforeach()
  endif()
endif()
if(QM_DEB_LIBGIT2)
  set(CPACK_DEBIAN_QMEND_PACKAGE_DEPENDS "${QM_DEB_LIBGIT2}")
else()
  message(WARNING "no Debian package found for ${QM_LIBGIT2_SONAME}: qmend's will not depend on libgit2")
endif()

set(CPACK_COMPONENTS_ALL qmend)
if(QM_BUILD_SHELL)
  list(APPEND CPACK_COMPONENTS_ALL quillmend)
endif()
include(CPack)
