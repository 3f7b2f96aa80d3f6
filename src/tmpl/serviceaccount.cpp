#include "tmpl/serviceaccount.h"

#include <utility>
#include <vector>

#include "identity/key.h"
#include "identity/permissions.h"
#include "strfmt/strfmt.h"
#include "tmpl/text.h"

namespace tmpl {
namespace {

using identity::validationConfig;

const std::vector<std::string> kLoggerPermissions = {"logging.logEntries.create"};
const std::vector<std::string> kMetricsPermissions = {
    "monitoring.metricDescriptors.create",         "monitoring.metricDescriptors.get",
    "monitoring.metricDescriptors.list",           "monitoring.monitoredResourceDescriptors.get",
    "monitoring.monitoredResourceDescriptors.list", "monitoring.timeSeries.create"};
const std::vector<std::string> kConnectAgentPermissions = {"zelvanconnect.endpoints.connect"};
const std::vector<std::string> kWatcherPermissions = {
    "zelvan.canaryevaluations.create", "zelvan.canaryevaluations.get", "zelvan.ingressconfigs.get",
    "zelvan.instances.reportStatus",   "zelvan.operations.get",        "zelvan.operations.list"};
const std::vector<std::string> kUDCAPermissions = {"zelvan.environments.getDataLocation"};
const std::vector<std::string> kSynchronizerPermissions = {"zelvan.environments.get",
                                                           "zelvan.environments.manageRuntime"};

errors::Result<std::string> loadKeyOnly(std::string_view keyJSON, const char* failure) {
  auto key = identity::validateSAKey(keyJSON);
  if (!key) return errors::Errorf(failure, key.error());
  return Base64Encode(keyJSON);
}

errors::Result<std::string> loadWithPermissionTest(validationConfig config, const char* failure) {
  identity::validationClient client{nullptr, std::move(config)};
  if (auto st = client.validateSAPermissions(); !st) return errors::Errorf(failure, st.error());
  return Base64Encode(client.config.ServiceAccountJSON);
}

validationConfig projectLevel(std::string_view projectID, std::string_view keyJSON, bool strict,
                              const char* label, const std::vector<std::string>& permissions) {
  validationConfig c;
  c.ProjectID = projectID;
  c.ServiceAccountJSON = keyJSON;
  c.ServiceAccountName = label;
  c.Permissions = permissions;
  c.Strict = strict;
  return c;
}

validationConfig environmentLevel(std::string_view projectID, std::string_view contractProvider,
                                  std::string_view org, std::string_view env, std::string_view keyJSON,
                                  bool strict, const char* label, const std::vector<std::string>& permissions) {
  validationConfig c = projectLevel(projectID, keyJSON, strict, label, permissions);
  c.ContractProvider = contractProvider;
  c.Org = org;
  c.Env = env;
  return c;
}

}  // namespace

// ---- loaders ----

errors::Result<std::string> loadMartServiceAccount(std::string_view keyJSON) {
  return loadKeyOnly(keyJSON, "\n|\n|\nmart service account json key is invalid: %v");
}

errors::Result<std::string> loadCassandraServiceAccount(std::string_view keyJSON) {
  return loadKeyOnly(keyJSON, "\n|\n|\ncassandra service account json key is invalid: %v");
}

errors::Result<std::string> loadLoggerServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(projectLevel(projectID, keyJSON, strict, "Logger", kLoggerPermissions),
                                "failed to validate logger service account: %v");
}

errors::Result<std::string> loadMetricsServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(projectLevel(projectID, keyJSON, strict, "Metrics", kMetricsPermissions),
                                "failed to validate metrics service account: %v");
}

errors::Result<std::string> loadConnectAgentServiceAccount(std::string_view projectID, std::string_view keyJSON,
                                                   bool strict) {
  return loadWithPermissionTest(
      projectLevel(projectID, keyJSON, strict, "ConnectAgent", kConnectAgentPermissions),
      "failed to validate connect agent service account: %v");
}

errors::Result<std::string> loadWatcherServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(
      projectLevel(projectID, keyJSON, strict, "Zelvan Runtime Agent", kWatcherPermissions),
      "failed to validate watcher service account: %v");
}

errors::Result<std::string> loadUDCAServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                           std::string_view org, std::string_view env, std::string_view keyJSON,
                                           bool strict) {
  return loadWithPermissionTest(
      environmentLevel(projectID, contractProvider, org, env, keyJSON, strict, "UDCA", kUDCAPermissions),
      "failed to validate udca service account: %v");
}

errors::Result<std::string> loadSynchronizerServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                                   std::string_view org, std::string_view env,
                                                   std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(environmentLevel(projectID, contractProvider, org, env, keyJSON, strict,
                                                 "Synchronizer", kSynchronizerPermissions),
                                "failed to validate synchronizer service account: %v");
}

}  // namespace tmpl
