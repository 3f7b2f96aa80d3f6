#include "util/config/load.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "fileio/fileio.h"
#include "strfmt/strfmt.h"
#include "util/config/merge.h"
#include "util/log/logging.h"
#include "yaml/decode.h"

namespace util {
namespace {

bool enabled(const std::string& value) {
  if (value.size() != 4) return false;
  std::string lower = value;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "true";
}

void setFixedValues(Config& c) {
  c.ZelvanUserID = "999";
  c.ZelvanGroupID = "998";
  c.ZelvanControllerNamespace = "zelvan-system";
  c.IstioNamespace = "istio-system";
  c.CertManagerNamespace = "cert-manager";
  c.Cassandra.Auth.Admin.Username = "admin_user";
  c.Cassandra.Auth.DDL.Username = "ddl_user";
  c.Cassandra.Auth.DML.Username = "dml_user";
  c.RuntimeInstallDir = "/opt/zelvan/zelvan-runtime";
}

// Reads one file into a fresh record. Keys that no record knows are written to the
// progress log when warnUnknown is set: the file format stays lenient, but a misspelt key
// should not pass unseen.
errors::Result<Config> readFile(const std::string& path, bool warnUnknown) {
  zlog::Progress(strfmt::Sprintf("Parsing file: %v", path));
  yaml::Limits limits;
  auto data = fileio::ReadFile(path, limits.max_bytes);
  if (!data) return errors::Errorf("unable to read file: %v", data.error());
  Config config;
  yaml::Decoder decoder(path);
  auto decoded = yaml::Unmarshal(*data, config, decoder, limits);
  if (warnUnknown) {
    for (const auto& unknown : decoder.unknownKeys())
      zlog::Progress(strfmt::Sprintf("warning: %s: line %d: unknown key %q is ignored", path, unknown.line, unknown.key));
  }
  if (!decoded) return errors::Errorf("unable to parse yaml data: %v", decoded.error());
  return config;
}

errors::Status mustExist(const std::string& path, const std::string& hint) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {};
  int err = errno;
  std::string message = strfmt::Sprintf("stat %s: %s", path, strfmt::ErrnoText(err));
  if (err == ENOENT && !hint.empty()) message += "\n" + hint;
  return errors::Fail(std::move(message));
}

}  // namespace

errors::Result<Config> loadYamlFile(const std::string& path, const ContextProvider& currentContext) {
  auto config = readFile(path, false);
  if (config && config->K8sCluster.Name.empty() && currentContext) config->K8sCluster.Name = currentContext();
  return config;
}

errors::Status validate(const Config& config) {
  if (enabled(config.Cassandra.Restore.CassandraBackup.Component.Enabled) &&
      enabled(config.Cassandra.Backup.Component.Enabled)) {
    return errors::Fail("cassandra backup and restore cannot be enabled at the same time");
  }
  return {};
}

errors::Result<Config> LoadConfigData(const ConfigSources& sources, const ContextProvider& currentContext) {
  auto config = loadYamlFile(sources.defaults, currentContext);
  if (!config) return errors::Errorf("unable to load default config values: %v", config.error());

  // The overrides files are merged among themselves first (the merge is associative), so
  // that a later file naming no cluster does not hide the cluster an earlier one names.
  std::optional<Config> overrides;
  for (const std::string& path : sources.overrides) {
    if (auto st = mustExist(path, sources.missingOverridesHint); !st) return std::unexpected(st.error());
    auto file = readFile(path, true);
    if (!file) return std::unexpected(file.error());
    if (overrides) {
      MergeConfig(*overrides, std::move(*file));
    } else {
      overrides = std::move(*file);
    }
  }
  if (overrides) {
    if (overrides->K8sCluster.Name.empty() && currentContext) overrides->K8sCluster.Name = currentContext();
    MergeConfig(*config, std::move(*overrides));
  }

  for (const std::string& setting : sources.settings)
    if (auto st = ApplySetting(*config, setting); !st) return std::unexpected(st.error());
  setFixedValues(*config);
  if (auto st = validate(*config); !st) return std::unexpected(st.error());
  return config;
}

errors::Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath,
                              const ContextProvider& currentContext) {
  return LoadConfigData(ConfigSources{.defaults = defaultsPath, .overrides = {overridesPath}}, currentContext);
}

}  // namespace util
