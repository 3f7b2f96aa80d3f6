#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace util {

Result<Config> LoadConfigData(const ConfigSources& sources) {
  return LoadConfigData(sources, [] { return KubectlCurrentContext(); });
}

Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath) {
  return LoadConfigData(defaultsPath, overridesPath, [] { return KubectlCurrentContext(); });
}

}  // namespace util
