# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
# Debian forbids a package to carry its own copy of a library the archive has: the security
# updates of libyaml-0-2 must reach zelvanctl too. The Debian package is therefore built with
# libyaml linked as a shared library (lintian calls the static copy an error, embedded-library).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZELVAN_STATIC_DEPS)
  message(FATAL_ERROR "the Debian package links libyaml from Debian's libyaml-0-2: "
                      "configure this build with -DZELVAN_STATIC_DEPS=OFF")
endif()
