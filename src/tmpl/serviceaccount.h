// Service-account keys for templates: the eight loader functions.
//
// Every loader takes the key file's text (templates read it with loadFile), makes sure it
// is a service-account key (identity/key.h) and returns the text, byte for byte, in standard
// base64 for a secret's data. The six loaders with a `strict` argument also ask the identity
// service, when strict is true, whether the key's account holds the permissions its
// component needs (identity/permissions.h): first on the project, then, for the loaders that
// take an org and an env and when env is not empty, on that environment. Each call stands
// alone: it signs its own token request and shares nothing with another.
//
// Failures come back as the loader's message around the inner one.
#pragma once

#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace tmpl {

// The loaders, as the function table registers them (argument order of the table).

// Key check only.
errors::Result<std::string> loadMartServiceAccount(std::string_view keyJSON);
errors::Result<std::string> loadCassandraServiceAccount(std::string_view keyJSON);
// Key check; with strict, the project-level permission test.
errors::Result<std::string> loadLoggerServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
errors::Result<std::string> loadMetricsServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
errors::Result<std::string> loadConnectAgentServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
errors::Result<std::string> loadWatcherServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
// Key check; with strict, the project-level test and, when that fails other than by a 403
// answer and env is not empty, the environment-level test.
errors::Result<std::string> loadUDCAServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                           std::string_view org, std::string_view env, std::string_view keyJSON,
                                           bool strict);
errors::Result<std::string> loadSynchronizerServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                                   std::string_view org, std::string_view env,
                                                   std::string_view keyJSON, bool strict);

}  // namespace tmpl
