#include "identity/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "strfmt/strfmt.h"
#include "util/log/logging.h"

namespace identity {
namespace {

constexpr const char* kManagementAPI = "zelvan.orvane.example";
constexpr const char* kManagementAPIAutopush = "autopush-zelvan.sandbox.orvane.example";
constexpr const char* kManagementAPIStaging = "staging-zelvan.sandbox.orvane.example";
constexpr const char* kResourceManager = "cloudresourcemanager.orvane.example";
constexpr const char* kResourceManagerStaging = "staging-cloudresourcemanager.sandbox.orvane.example";

// Waits an operator on a slow link would still accept.
constexpr double kDefaultConnectTimeoutSeconds = 30;
constexpr double kDefaultRequestTimeoutSeconds = 120;
constexpr int kMaxTimeoutSeconds = 86400;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, optionally followed by a point and more digits: no sign, exponent, hexadecimal
// form, blanks or words such as inf, which the number reader would otherwise take.
bool plainDecimal(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && isDigit(v[i])) ++i;
  if (i == 0) return false;
  if (i == v.size()) return true;
  if (v[i] != '.' || i + 1 == v.size()) return false;
  for (++i; i < v.size(); ++i) {
    if (!isDigit(v[i])) return false;
  }
  return true;
}

errors::Result<double> secondsFromEnvironment(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  double seconds = plainDecimal(v) ? std::strtod(v, nullptr) : 0;
  if (seconds <= 0 || seconds > kMaxTimeoutSeconds) {
    return errors::Errorf("invalid %s %q: want a decimal number of seconds above 0 and at most %d (such as 30 or 2.5)", name,
                  v, kMaxTimeoutSeconds);
  }
  return seconds;
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return false;
  int n = std::stoi(std::string(port));
  return n >= 1 && n <= 65535;
}

// Why a host setting is not "host[:port]", or "" when it is. The host is a name or an IPv4
// address, or an IPv6 address in brackets. The setting is put into URLs as it is, so a
// user part, path, query or fragment would send the bearer token somewhere else.
std::string hostPortFault(std::string_view v) {
  constexpr std::string_view kNameChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
  constexpr std::string_view kIPv6Chars = "0123456789abcdefABCDEF:.";
  constexpr auto npos = std::string_view::npos;
  if (v.find('@') != npos) return "a user part is not allowed";
  if (v.find_first_of("/?#") != npos) return "a path, query or fragment is not allowed";
  std::string_view rest;
  if (v.starts_with('[')) {
    std::size_t close = v.find(']');
    if (close == npos) return "the IPv6 address has no closing bracket";
    std::string_view address = v.substr(1, close - 1);
    if (address.empty() || address.find_first_not_of(kIPv6Chars) != npos) return "the brackets hold no IPv6 address";
    rest = v.substr(close + 1);
  } else {
    std::size_t colon = v.find(':');
    std::string_view host = v.substr(0, colon);
    if (host.empty()) return "the host is empty";
    if (std::size_t bad = host.find_first_not_of(kNameChars); bad != npos) {
      return strfmt::Sprintf("%q is not allowed in a host name", host.substr(bad, 1));
    }
    if (colon != npos) rest = v.substr(colon);
  }
  if (rest.empty()) return "";
  if (rest[0] != ':') return "only a port may follow the IPv6 address";
  if (!validPort(rest.substr(1))) return "the port must be a number from 1 to 65535";
  return "";
}

// The operator's host from the environment, or fallback when the variable is unset or
// empty. The value itself is not quoted: a user part in it may hold a password.
errors::Result<std::string> hostFromEnvironment(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  if (std::string fault = hostPortFault(v); !fault.empty()) {
    return errors::Errorf("invalid %s: %s; want host[:port]", name, fault);
  }
  return std::string(v);
}

}  // namespace

errors::Result<https::ClientOptions> clientOptionsFromEnvironment() {
  auto connect = secondsFromEnvironment(kConnectTimeoutVariable, kDefaultConnectTimeoutSeconds);
  if (!connect) return std::unexpected(connect.error());
  auto request = secondsFromEnvironment(kRequestTimeoutVariable, kDefaultRequestTimeoutSeconds);
  if (!request) return std::unexpected(request.error());
  https::ClientOptions o;
  o.connectTimeout = std::chrono::milliseconds(std::llround(*connect * 1000));
  o.requestTimeout = std::chrono::milliseconds(std::llround(*request * 1000));
  if (o.connectTimeout.count() == 0) o.connectTimeout = std::chrono::milliseconds(1);
  if (o.requestTimeout.count() == 0) o.requestTimeout = std::chrono::milliseconds(1);
  o.timeoutHint = strfmt::Sprintf("%s and %s set the limits in seconds", kConnectTimeoutVariable,
                                  kRequestTimeoutVariable);
  o.userAgent = "zelvanctl";
  o.debug = [](std::string_view line) { zlog::Debug(line); };
  return o;
}

errors::Result<std::string> getZelvanURL(std::string_view contractProvider) {
  std::string host = kManagementAPI;
  if (contractProvider.find("autopush") != std::string_view::npos) {
    host = kManagementAPIAutopush;
  } else if (contractProvider.find("staging") != std::string_view::npos) {
    host = kManagementAPIStaging;
  }
  return hostFromEnvironment(kManagementAPIHostVariable, host);
}

errors::Result<std::string> getCRMURL(std::string_view contractProvider) {
  std::string host = kResourceManager;
  if (contractProvider.find("autopush") != std::string_view::npos ||
      contractProvider.find("staging") != std::string_view::npos) {
    host = kResourceManagerStaging;
  }
  return hostFromEnvironment(kResourceManagerHostVariable, host);
}

}  // namespace identity
