// libcurl, loaded the first time an HTTPS request is made.
//
// The Debian build of libcurl pulls in some thirty shared libraries (TLS, IDN, LDAP, SSH,
// Kerberos, ...). Linking it would make every run of the tool pay for loading and relocating
// them, while only the service-account loaders ever speak HTTPS; so the library is opened on
// demand and only the few entry points used here are looked up.
#pragma once

#include <curl/curl.h>

#include "strfmt/error.h"

namespace https {

struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// Opens libcurl and runs its global initialisation, once per process. The library stays
// loaded until exit. Fails, every time, with the loader's reason when the library or one
// of the entry points is missing.
Result<const CurlApi*> LoadCurl();

}  // namespace https
