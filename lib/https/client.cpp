#include "https/client.h"

#include <cstdlib>

#include "dynload/dynload.h"
#include "https/curl_api.h"

#include "strfmt/strfmt.h"

namespace https {
namespace {

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool overLimit = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->body.size() + n > t->limit) {
    t->overLimit = true;
    return 0;  // makes curl stop with a write error
  }
  t->body.append(data, n);
  return n;
}

const char* envOrNull(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string withHint(std::string message, const std::string& hint) {
  if (!hint.empty()) message += " (" + hint + ")";
  return message;
}

}  // namespace

std::string FormatDuration(std::chrono::milliseconds d) {
  auto ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string frac = std::to_string(ms % 1000);
  frac.insert(0, 3 - frac.size(), '0');
  while (frac.back() == '0') frac.pop_back();
  return std::to_string(ms / 1000) + "." + frac + "s";
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

errors::Result<Response> Client::Post(std::string_view url, std::string_view contentType, std::string_view body,
                              const std::vector<std::string>& headers) const {
  const std::string target(url);
  auto fail = [&](const std::string& why) { return errors::Errorf("Post %q: %s", target, why); };

  auto loaded = LoadCurl();
  if (!loaded) return fail(loaded.error().message);
  const Curl* curl = *loaded;

  dynload::Owned<CURL, &Curl::curl_easy_cleanup> easy(curl->curl_easy_init(), {curl});
  if (!easy) return fail("unable to create an HTTP transfer");
  CURL* c = easy.get();

  dynload::Owned<curl_slist, &Curl::curl_slist_free_all> list(nullptr, {curl});
  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl->curl_slist_append(list.get(), line.c_str());
    if (!next) return false;
    (void)list.release();
    list.reset(next);
    return true;
  };
  // "Expect:" stops curl from waiting for a 100-continue that small servers never send.
  bool headersOK = addHeader("Content-Type: " + std::string(contentType)) && addHeader("Expect:");
  for (const auto& h : headers) headersOK = headersOK && addHeader(h);
  if (!headersOK) return fail("unable to build the request headers");

  Transfer transfer;
  transfer.limit = options_.maxBodyBytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl->curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl->curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl->curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl->curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl->curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl->curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl->curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl->curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl->curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl->curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl->curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl->curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  curl->curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeout.count()));
  curl->curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.userAgent.empty()) curl->curl_easy_setopt(c, CURLOPT_USERAGENT, options_.userAgent.c_str());
  // libcurl itself reads no CA variables; honour the ones that the curl tool and OpenSSL do.
  if (const char* bundle = envOrNull("CURL_CA_BUNDLE")) {
    curl->curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  } else if (const char* file = envOrNull("SSL_CERT_FILE")) {
    curl->curl_easy_setopt(c, CURLOPT_CAINFO, file);
  }
  if (const char* dir = envOrNull("SSL_CERT_DIR")) curl->curl_easy_setopt(c, CURLOPT_CAPATH, dir);

  if (options_.debug) options_.debug(strfmt::Sprintf("POST %s", target));
  CURLcode rc = curl->curl_easy_perform(c);

  long status = 0;
  curl->curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  std::string reason = errbuf[0] ? std::string(errbuf) : std::string(curl->curl_easy_strerror(rc));

  if (rc != CURLE_OK && status == 0) {
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;
      curl->curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &connected);
      if (connected == 0) {
        return fail(withHint("no connection within " + FormatDuration(std::min(options_.connectTimeout,
                                                                                 options_.requestTimeout)),
                             options_.timeoutHint));
      }
      return fail(withHint("no answer within " + FormatDuration(options_.requestTimeout), options_.timeoutHint));
    }
    return fail(reason);
  }

  Response response;
  response.status = status;
  response.body = std::move(transfer.body);
  if (rc != CURLE_OK) {
    if (transfer.overLimit) {
      response.readError = strfmt::Sprintf("answer larger than %d bytes", options_.maxBodyBytes);
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      response.readError =
          withHint("answer not complete within " + FormatDuration(options_.requestTimeout), options_.timeoutHint);
    } else {
      response.readError = reason;
    }
  }
  if (options_.debug) {
    options_.debug(strfmt::Sprintf("POST %s answered %d with %d bytes", target, status, response.body.size()));
  }
  return response;
}

}  // namespace https
