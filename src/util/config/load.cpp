#include "util/config/load.h"

#include <sys/stat.h>

#include <cerrno>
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

}  // namespace

Result<Config> loadYamlFile(const std::string& path, const ContextProvider& currentContext) {
  zlog::Progress(strfmt::Sprintf("Parsing file: %v", path));
  yaml::Limits limits;
  auto data = fileio::ReadFile(path, limits.max_bytes);
  if (!data) return Errorf("unable to read file: %v", data.error());
  Config config;
  if (auto st = yaml::Unmarshal(*data, config, limits); !st) {
    return Errorf("unable to parse yaml data: %v", st.error());
  }
  if (config.K8sCluster.Name.empty() && currentContext) config.K8sCluster.Name = currentContext();
  return config;
}

Status validate(const Config& config) {
  if (enabled(config.Cassandra.Restore.CassandraBackup.Component.Enabled) &&
      enabled(config.Cassandra.Backup.Component.Enabled)) {
    return Fail("cassandra backup and restore cannot be enabled at the same time");
  }
  return {};
}

Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath,
                              const ContextProvider& currentContext) {
  auto config = loadYamlFile(defaultsPath, currentContext);
  if (!config) return Errorf("unable to load default config values: %v", config.error());

  struct stat st {};
  if (::stat(overridesPath.c_str(), &st) != 0) return Errorf("stat %s: %s", overridesPath, fileio::ErrnoText(errno));

  auto overrides = loadYamlFile(overridesPath, currentContext);
  if (!overrides) return std::unexpected(overrides.error());

  MergeConfig(*config, std::move(*overrides));
  setFixedValues(*config);
  if (auto st2 = validate(*config); !st2) return std::unexpected(st2.error());
  return config;
}

}  // namespace util
