#include "util/config/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "strfmt/strfmt.h"
#include "util/config/merge.h"
#include "util/log/logging.h"
#include "yaml/decode.h"

namespace util {
namespace {

// The system's reason in the lower-case form the messages use ("no such file or directory").
std::string reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the whole file, but never more than the YAML reader would accept: a file past
// the limit is refused by its size before its bytes are read.
Result<std::string> readFile(const std::string& path, const yaml::Limits& limits) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Errorf("unable to read file: open %s: %s", path, reason(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto size = yaml::CheckSize(static_cast<std::size_t>(st.st_size), limits); !size) {
      return Errorf("unable to parse yaml data: %v", size.error());
    }
  }
  std::string data;
  if (S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("unable to read file: read %s: %s", path, reason(errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > limits.max_bytes) break;  // a pipe or device that keeps going
  }
  return data;
}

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
  auto data = readFile(path, limits);
  if (!data) return std::unexpected(data.error());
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
  if (::stat(overridesPath.c_str(), &st) != 0) return Errorf("stat %s: %s", overridesPath, reason(errno));

  auto overrides = loadYamlFile(overridesPath, currentContext);
  if (!overrides) return std::unexpected(overrides.error());

  MergeConfig(*config, std::move(*overrides));
  setFixedValues(*config);
  if (auto st2 = validate(*config); !st2) return std::unexpected(st2.error());
  return config;
}

}  // namespace util
