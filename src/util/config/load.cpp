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

// Reads one file into a fresh record. Keys that no record knows are named in lines when
// warnUnknown is set: the file format stays lenient, but a misspelt key should not pass unseen.
errors::Result<Config> readFile(const std::string& path, bool warnUnknown, std::vector<std::string>& lines,
                                std::vector<SourceText>* texts = nullptr) {
  lines.push_back(strfmt::Sprintf("Parsing file: %v", path));
  yaml::Limits limits;
  auto data = fileio::ReadFile(path, limits.max_bytes);
  if (!data) return errors::Errorf("unable to read file: %v", data.error());
  if (texts) texts->push_back({path, *data});
  Config config;
  yaml::Decoder decoder(path);
  auto decoded = yaml::Unmarshal(*data, config, decoder, limits);
  if (warnUnknown) {
    for (const auto& unknown : decoder.unknownKeys())
      lines.push_back(strfmt::Sprintf("warning: %s: line %d: unknown key %q is ignored", path, unknown.line, unknown.key));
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
  std::vector<std::string> lines;
  auto config = readFile(path, false, lines);
  for (const std::string& line : lines) zlog::Progress(line);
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

Loaded ReadConfigData(const ConfigSources& sources) {
  Loaded loaded;
  auto fail = [&loaded](errors::Error error) {
    loaded.config = std::unexpected(std::move(error));
    return std::move(loaded);
  };
  auto config = readFile(sources.defaults, false, loaded.lines, &loaded.files);
  if (!config) return fail(errors::Error{strfmt::Sprintf("unable to load default config values: %v", config.error())});
  loaded.cluster.defaults = config->K8sCluster.Name;

  // The overrides files are merged among themselves first (the merge is associative), so
  // that a later file naming no cluster does not hide the cluster an earlier one names.
  std::optional<Config> overrides;
  for (const std::string& path : sources.overrides) {
    if (auto st = mustExist(path, sources.missingOverridesHint); !st) return fail(st.error());
    auto file = readFile(path, true, loaded.lines, &loaded.files);
    if (!file) return fail(file.error());
    if (overrides) {
      MergeConfig(*overrides, std::move(*file));
    } else {
      overrides = std::move(*file);
    }
  }
  if (overrides) {
    loaded.cluster.overrides = overrides->K8sCluster.Name;
    MergeConfig(*config, std::move(*overrides));
  }

  const std::string filesName = config->K8sCluster.Name;
  for (const std::string& setting : sources.settings)
    if (auto st = ApplySetting(*config, setting); !st) return fail(st.error());
  // A name set on the command line stands above every file's.
  if (config->K8sCluster.Name != filesName) loaded.cluster.overrides = config->K8sCluster.Name;
  setFixedValues(*config);
  if (auto st = validate(*config); !st) return fail(st.error());
  loaded.settings = sources.settings;
  loaded.config = std::move(*config);
  return loaded;
}

std::string ClusterName(const ClusterNames& names, const ContextProvider& currentContext) {
  auto context = [&] { return currentContext ? currentContext() : std::string(); };
  if (!names.overrides) return names.defaults.empty() ? context() : names.defaults;
  if (!names.overrides->empty()) return *names.overrides;
  std::string current = context();
  return current.empty() ? names.defaults : current;
}

errors::Result<Config> LoadConfigData(const ConfigSources& sources, const ContextProvider& currentContext) {
  Loaded loaded = ReadConfigData(sources);
  for (const std::string& line : loaded.lines) zlog::Progress(line);
  if (loaded.config) loaded.config->K8sCluster.Name = ClusterName(loaded.cluster, currentContext);
  return std::move(loaded.config);
}

errors::Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath,
                              const ContextProvider& currentContext) {
  return LoadConfigData(ConfigSources{.defaults = defaultsPath, .overrides = {overridesPath}}, currentContext);
}

}  // namespace util
