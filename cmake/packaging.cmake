# Installation and packages, in the layout of the file-system hierarchy:
#   bin/zelvanctl                            the binary (stripped by `cmake --install --strip` and by cpack)
#   share/zelvanctl/                         config/, templates/, plugins/ and examples/: the binary's
#                                            installed home, found from bin/ as ../share/zelvanctl
#   share/man/man1/zelvanctl.1.gz            the manual page
#   share/doc/zelvanctl/                     copyright and changelog
#   share/bash-completion/completions/zelvanctl, share/zsh/vendor-completions/_zelvanctl,
#   share/fish/vendor_completions.d/zelvanctl.fish   the completion of each shell
# The manual page and the completion are generated from the command tree (tools/gendocs).
#
#   cmake --install build --strip --prefix /opt/zelvanctl
#   cpack --config build/CPackConfig.cmake -B build/package            # .tar.gz
#   cpack --config build/CPackConfig.cmake -B build/package -G DEB     # Debian package
# Packages are built from a Release or RelWithDebInfo configuration (README.md).

include(GNUInstallDirs)

# The binary looks for its installed home at ../share/zelvanctl from its own directory
# (src/cmd/flags.cpp); other directories would install data it never finds.
set(ZELVAN_INSTALL_HOME ${CMAKE_INSTALL_DATADIR}/zelvanctl)
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT ZELVAN_INSTALL_HOME STREQUAL "share/zelvanctl")
  message(WARNING "zelvanctl finds its data at bin/../share/zelvanctl; with CMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR} "
                  "and CMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR} it needs --home or ZELVANCTL_HOME")
endif()

install(TARGETS zelvanctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY config templates plugins examples DESTINATION ${ZELVAN_INSTALL_HOME})

find_program(ZELVAN_GZIP gzip REQUIRED)
# Debian keeps manual pages compressed with gzip -9, without a name or time stamp inside, so
# that the same page gives the same bytes.
set(zelvan_man_gz ${ZELVAN_DOCS_DIR}/zelvanctl.1.gz)
add_custom_command(
  OUTPUT ${zelvan_man_gz}
  COMMAND ${ZELVAN_GZIP} -9nc ${ZELVAN_DOCS_DIR}/zelvanctl.1 > ${zelvan_man_gz}
  DEPENDS ${ZELVAN_DOCS_DIR}/zelvanctl.1
  COMMENT "Compressing zelvanctl's manual page")
add_custom_target(zelvan_man_gz ALL DEPENDS ${zelvan_man_gz})
add_dependencies(zelvan_man_gz zelvan_docs)
install(FILES ${zelvan_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZELVAN_DOCS_DIR}/zelvanctl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zelvanctl)
install(FILES ${ZELVAN_DOCS_DIR}/_zelvanctl DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${ZELVAN_DOCS_DIR}/zelvanctl.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(ZELVAN_DEB_MAINTAINER "Zelvan Orvane platform team <zelvanctl@orvane.example>"
    CACHE STRING "Maintainer field of the Debian package")

# Every installation, the Debian package's included, documents itself in share/doc/zelvanctl:
# its copyright and a changelog (gzip -9n, dated by SOURCE_DATE_EPOCH when that is set, so that
# a rebuild gives the same bytes).
string(TIMESTAMP zelvan_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(zelvan_deb_doc ${PROJECT_BINARY_DIR}/debian-doc)
configure_file(cmake/debian/changelog.in ${zelvan_deb_doc}/changelog @ONLY)
execute_process(COMMAND ${ZELVAN_GZIP} -9nf ${zelvan_deb_doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES cmake/debian/copyright ${zelvan_deb_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME zelvanctl)
set(CPACK_PACKAGE_VENDOR "Zelvan Orvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs and runs the Zelvan Orvane runtime plane on a Kubernetes cluster")
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" zelvan_platform)
set(CPACK_PACKAGE_FILE_NAME zelvanctl-${PROJECT_VERSION}-${zelvan_platform})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian (cpack -G DEB): installed under /usr.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELVAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zelvanctl merges the shipped defaults with an operator's overrides,
renders the manifest templates of the runtime plane and its operators,
and applies, diffs or deletes them with kubectl. It checks the
prerequisites in the cluster (Istio, cert-manager, the operators), waits
for cert-manager and reports pod readiness. It also renders the
manifests without a cluster, for GitOps delivery.")
# What the binary links, as dpkg-shlibdeps finds it (the C library alone), and the two
# libraries it opens at run time when a command needs them: libcrypto.so.3 and libcurl.so.4.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, libcurl4")
# Debian 12's own kubectl is far older than the clusters it must reach; any kubectl on PATH
# will do, so it is only recommended.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS kubectl)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ARCHIVE_TYPE gnutar)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# lintian finds no error and no warning in the package (tests/e2e/test_deb.py runs it); its
# notes (-I) remain: the binary keeps its .comment section and is linked without -z now or
# _FORTIFY_SOURCE (the project's own build flags), and one existing error message of the
# template functions is spelt "lenght", which must stay as it is.
# Checks made when cpack runs, for the generator it runs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
set(CPACK_ZELVAN_STATIC_DEPS ${ZELVAN_STATIC_DEPS})
include(CPack)
