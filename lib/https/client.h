// A small HTTPS client for POST requests on libcurl (opened at run time, see curl_api.h).
//
// Certificates are checked against the system store, or against the bundle named by
// CURL_CA_BUNDLE or SSL_CERT_FILE (and the directory SSL_CERT_DIR) when these are set.
// Proxies come from the usual environment variables (https_proxy, HTTPS_PROXY, no_proxy).
// Only https:// addresses are accepted and redirects are not followed, so that a request
// body or a bearer token never leaves over plain text or to a host the caller did not name.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace https {

// What came back once the status line arrived. When the body could not be read whole
// (connection lost, time-out or size limit while reading it), readError says why and body
// holds what did arrive; callers treat that like a failed read of the body stream.
struct Response {
  long status = 0;
  std::string body;
  std::string readError;
};

struct ClientOptions {
  // Time to set up the TCP connection and the TLS session.
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
  // Time for the whole exchange, connection included.
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(120)};
  // Added in parentheses to time-out messages, e.g. which setting lengthens the wait.
  std::string timeoutHint;
  std::string userAgent;
  // Larger answers are cut off and reported through Response::readError.
  std::size_t maxBodyBytes = std::size_t{32} << 20;
  // Receives one line per request; never given a header value or a body.
  std::function<void(std::string_view)> debug;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  // POSTs body with the given content type and extra header lines ("Name: value").
  // Fails when the request cannot be sent or no status line arrives; the message starts
  // with `Post "<url>": `. Header values are never part of a message.
  errors::Result<Response> Post(std::string_view url, std::string_view contentType, std::string_view body,
                        const std::vector<std::string>& headers = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

// Formats a duration for messages: "30s", "1.5s", "250ms".
std::string FormatDuration(std::chrono::milliseconds d);

}  // namespace https
