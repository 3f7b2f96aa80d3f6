#include "https/curl_api.h"

namespace https {
namespace {

// The soname of libcurl 7.x and 8.x; the ABI has not changed since 7.16.
constexpr char kLibrary[] = "libcurl.so.4";

}  // namespace

errors::Result<Curl> OpenCurl(const std::string& soname) {
  auto fail = [](const std::string& why) { return errors::Fail("HTTPS support unavailable: " + why); };
  auto curl = dynload::Load<Curl>(soname);
  if (!curl) return fail(curl.error().message);
  if (CURLcode rc = curl->curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return fail(soname + ": initialisation failed: " + curl->curl_easy_strerror(rc));
  }
  return curl;
}

errors::Result<const Curl*> LoadCurl() { return dynload::Once<&OpenCurl, kLibrary>(); }

}  // namespace https
