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

# The programs load libgit2 (qmend, when it reads ignore rules or globs) and libcrypto (both,
# when a run that changes files takes its first hash) by their sonames, so dpkg-shlibdeps, which
# sees the libraries a program links, leaves them out: the dependency it would write comes from
# the shlibs of the package that holds that soname here. The desktop program walks folders
# without those rules and never loads libgit2.
find_program(QM_DPKG_QUERY dpkg-query)
# qm_deb_dependency(OUT LIBDIR SONAME): the dependency, or empty when no package is found.
function(qm_deb_dependency out libdir soname)
  set(dependency "")
  if(QM_DPKG_QUERY AND soname MATCHES "^(.+)\\.so\\.(.+)$")
    set(key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
    execute_process(COMMAND ${QM_DPKG_QUERY} -S ${libdir}/${soname}
                    OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
      execute_process(COMMAND ${QM_DPKG_QUERY} --control-show ${CMAKE_MATCH_1} shlibs
                      OUTPUT_VARIABLE shlibs ERROR_QUIET RESULT_VARIABLE failed)
      string(REPLACE "\n" ";" shlibs "${shlibs}")
      foreach(line IN LISTS shlibs)
        string(FIND "${line}" "${key}" at)
        if(NOT failed AND at EQUAL 0)
          string(LENGTH "${key}" at)
          string(SUBSTRING "${line}" ${at} -1 dependency)
          string(STRIP "${dependency}" dependency)
        endif()
      endforeach()
    endif()
  endif()
  if(NOT dependency)
    message(WARNING "no Debian package found for ${soname}: the packages will not depend on it")
  endif()
  set(${out} "${dependency}" PARENT_SCOPE)
endfunction()
qm_deb_dependency(QM_DEB_LIBGIT2 "${LIBGIT2_LIBDIR}" "${QM_LIBGIT2_SONAME}")
qm_deb_dependency(QM_DEB_LIBCRYPTO "${CRYPTO_LIBDIR}" "${QM_LIBCRYPTO_SONAME}")
set(qm_qmend_depends ${QM_DEB_LIBGIT2} ${QM_DEB_LIBCRYPTO})
string(REPLACE ";" ", " qm_qmend_depends "${qm_qmend_depends}")
if(qm_qmend_depends)
  set(CPACK_DEBIAN_QMEND_PACKAGE_DEPENDS "${qm_qmend_depends}")
endif()
if(QM_DEB_LIBCRYPTO)
  set(CPACK_DEBIAN_QUILLMEND_PACKAGE_DEPENDS "${QM_DEB_LIBCRYPTO}")
endif()

set(CPACK_COMPONENTS_ALL qmend)
if(QM_BUILD_SHELL)
  list(APPEND CPACK_COMPONENTS_ALL quillmend)
endif()
include(CPack)
