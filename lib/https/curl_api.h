// libcurl, opened the first time an HTTPS request is made.
//
// The Debian build of libcurl pulls in some thirty shared libraries (TLS, IDN, LDAP, SSH,
// Kerberos, ...). Linking it would make every run of the tool pay for loading and relocating
// them, while only the service-account loaders ever speak HTTPS; so the library is opened on
// demand and its few entry points used here are reached through a table (see dynload.h).
#pragma once

#include <curl/curl.h>

#include <string>

#include "dynload/dynload.h"
#include "strfmt/error.h"

namespace https {

// The libcurl functions that the tool calls.
#define HTTPS_CURL_FUNCTIONS(X) \
  X(curl_global_init)           \
  X(curl_easy_init)             \
  X(curl_easy_setopt)           \
  X(curl_easy_perform)          \
  X(curl_easy_getinfo)          \
  X(curl_easy_cleanup)          \
  X(curl_easy_strerror)         \
  X(curl_slist_append)          \
  X(curl_slist_free_all)

struct Curl {
  DYNLOAD_TABLE(HTTPS_CURL_FUNCTIONS)
};

// The table, opening libcurl.so.4 and running its global initialisation on the first call.
// Fails, every time, with "HTTPS support unavailable: <reason>" when the library or one of
// the functions is missing.
errors::Result<const Curl*> LoadCurl();

// Opens soname as libcurl and initialises it: LoadCurl's work without keeping the result,
// for tests.
errors::Result<Curl> OpenCurl(const std::string& soname);

}  // namespace https
