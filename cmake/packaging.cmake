# Installation and the release tarball, laid out as operators use the tool: the binary beside
# the data it finds there when the working directory has none (config/, templates/,
# plugins/) and the example overrides with their throw-away keys (examples/), plus the manual
# page and the bash, zsh and fish completion that tools/gendocs generates from the command tree.
#
#   cmake --install build --prefix /opt/zelvanctl
#   cpack --config build/CPackConfig.cmake -B build/package    # zelvanctl-VERSION-linux-ARCH.tar.gz

# Installing into /usr/local would scatter config/ and templates/ there; the tool belongs in a
# directory of its own.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/zelvanctl CACHE PATH "Installation directory" FORCE)
endif()

# The binary itself is installed by the top-level list (to the prefix's top directory).
install(DIRECTORY config templates plugins examples DESTINATION .)
# Fuzz builds generate no documents (tools/gendocs).
if(NOT ZELVAN_FUZZ)
  install(FILES ${ZELVAN_DOCS_DIR}/zelvanctl.1 DESTINATION share/man/man1)
  install(FILES ${ZELVAN_DOCS_DIR}/zelvanctl.bash DESTINATION share/bash-completion/completions
          RENAME zelvanctl)
  install(FILES ${ZELVAN_DOCS_DIR}/_zelvanctl DESTINATION share/zsh/site-functions)
  install(FILES ${ZELVAN_DOCS_DIR}/zelvanctl.fish DESTINATION share/fish/vendor_completions.d)
endif()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME zelvanctl)
set(CPACK_PACKAGE_VENDOR "Zelvan Orvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs and runs the Zelvan Orvane runtime plane on a Kubernetes cluster")
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" zelvan_platform)
set(CPACK_PACKAGE_FILE_NAME zelvanctl-${PROJECT_VERSION}-${zelvan_platform})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
