// Where the identity service is reached and how long the client waits for it. The service
// hosts follow the contract provider unless the operator names others in the environment.
//
// Outside settings, read at each call:
//   ZELVAN_MANAGEMENT_API_HOST    host[:port] used instead of getZelvanURL's choice
//   ZELVAN_RESOURCE_MANAGER_HOST  host[:port] used instead of getCRMURL's choice
//   ZELVAN_HTTP_CONNECT_TIMEOUT   seconds to connect (TCP and TLS), default 30
//   ZELVAN_HTTP_TIMEOUT           seconds for each whole request, default 120
// (the time-outs as decimal numbers such as 30 or 2.5), plus the client's CA-bundle and proxy
// variables (lib/https/client.h).
#pragma once

#include <string>
#include <string_view>

#include "https/client.h"
#include "strfmt/error.h"

namespace identity {

// Service hosts by contract provider (plain substring tests for "autopush" and "staging"),
// unless the operator names another host in the environment; such a host must be
// host[:port] and nothing more.
errors::Result<std::string> getZelvanURL(std::string_view contractProvider);
errors::Result<std::string> getCRMURL(std::string_view contractProvider);

// The HTTPS client settings from the environment (time-outs), or why they are unusable.
errors::Result<https::ClientOptions> clientOptionsFromEnvironment();

inline constexpr const char* kManagementAPIHostVariable = "ZELVAN_MANAGEMENT_API_HOST";
inline constexpr const char* kResourceManagerHostVariable = "ZELVAN_RESOURCE_MANAGER_HOST";
inline constexpr const char* kConnectTimeoutVariable = "ZELVAN_HTTP_CONNECT_TIMEOUT";
inline constexpr const char* kRequestTimeoutVariable = "ZELVAN_HTTP_TIMEOUT";

}  // namespace identity
