#include "tmpl/tmpl_functions.h"

#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "fileio/fileio.h"
#include "gotemplate/strconv.h"
#include "strfmt/strfmt.h"
#include "tmpl/text.h"
#include "util/config/config.h"

namespace tmpl {
namespace {

constexpr std::size_t kMaxInstanceIDLength = 63;

// The version pattern is compiled once while the program starts and only read afterwards.
// POSIX regular expressions match without backtracking, so a long version cannot exhaust
// the stack.
class CompiledPattern {
 public:
  explicit CompiledPattern(std::string_view pattern) {
    ok_ = regcomp(&re_, std::string(pattern).c_str(), REG_EXTENDED | REG_NOSUB) == 0;
  }
  ~CompiledPattern() {
    if (ok_) regfree(&re_);
  }
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  bool matches(std::string_view text) const {
    // regexec reads up to the first NUL, which the pattern never allows anyway.
    if (!ok_ || text.find('\0') != std::string_view::npos) return false;
    return regexec(&re_, std::string(text).c_str(), 0, nullptr, 0) == 0;
  }

 private:
  regex_t re_{};
  bool ok_ = false;
};

const CompiledPattern versionPattern(kVersionPattern);

bool keepInPathSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Collects the YAML paths of the text settings that hold one value, written as --set takes
// them: "cassandra.sslCertPath", "envs[name=test].serviceAccountPaths.udca".
struct SettingsHolding {
  const std::string& value;
  std::string at;
  std::vector<std::string>& found;

  template <class M>
  void field(std::string_view, std::string_view key, const M& m) {
    visit(at.empty() ? std::string(key) : strfmt::Sprintf("%s.%s", at, key), m);
  }
  template <class M>
  void inline_record(std::string_view, const M& m) {
    describe(*this, m);
  }

  void visit(const std::string& path, const std::string& s) {
    if (s == value) found.push_back(path);
  }
  template <class M>
  void visit(const std::string&, const M&) {}  // numbers, booleans, maps and named texts name no file
  template <class T>
  void visit(const std::string& path, const std::optional<T>& o) {
    if (o) visit(path, *o);
  }
  template <class T>
  void visit(const std::string& path, const std::vector<T>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if constexpr (requires { items[i].Name; }) {
        visit(strfmt::Sprintf("%s[name=%s]", path, items[i].Name), items[i]);
      } else {
        visit(strfmt::Sprintf("%s[%d]", path, i), items[i]);
      }
    }
  }
  template <yaml::Record T>
  void visit(const std::string& path, const T& r) {
    SettingsHolding inner{value, path, found};
    describe(inner, r);
  }
};

// "serviceAccountPaths.udca of environment test" for a setting of an environment.
std::string settingText(const std::string& path) {
  constexpr std::string_view kEnvironment = "envs[name=";
  std::size_t close = path.find("].", kEnvironment.size());
  if (!path.starts_with(kEnvironment) || close == std::string::npos) return path;
  return strfmt::Sprintf("%s of environment %s", path.substr(close + 2),
                         path.substr(kEnvironment.size(), close - kEnvironment.size()));
}

// What an operator needs to mend a path that names no file: the settings that hold it.
std::string missingFileText(const std::string& path, const util::Config* config) {
  std::vector<std::string> settings;
  if (config != nullptr) {
    SettingsHolding holding{path, "", settings};
    describe(holding, *config);
  }
  std::string text = strfmt::Sprintf("no such file: %s", path);
  for (std::size_t i = 0; i < settings.size(); ++i)
    text += strfmt::Sprintf("%s%s", i == 0 ? ", named by " : ", ", settingText(settings[i]));
  if (!path.starts_with('/')) text += " (relative paths are read from the working directory)";
  return text;
}

// The file's content, or the loaders' failure around the reader's, which names the path
// and the reason. An empty path names no file, and the message says no more than that; a
// path that names nothing gets a message for the operator around it.
errors::Result<std::string> readNamedFile(const std::string& path, const util::Config* config) {
  if (path.empty()) return errors::Fail("unable to load file for secret: ");
  auto content = fileio::ReadFile(path);
  if (content) return content;
  errors::Error failure = errors::Errorf("unable to load file for secret: %v", content.error()).error();
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
    return errors::Errorf("\n|\n|\n%s: %v", missingFileText(path, config), failure);
  return std::unexpected(std::move(failure));
}

}  // namespace

std::int64_t add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

BoolMap makeBoolMap() { return std::make_shared<std::map<std::string, bool>>(); }

bool addBoolMapEntry(const BoolMap& map, const std::string& key) {
  if (map) (*map)[key] = true;
  return true;
}

std::int64_t indexOf(std::string_view text, std::string_view part) {
  std::size_t at = text.find(part);
  return at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
}

std::string toLower(std::string_view s) { return ToLower(s); }
std::string toUpper(std::string_view s) { return ToUpper(s); }

std::string hyphenToUnderscoreUpper(std::string_view s) {
  std::string replaced(s);
  std::replace(replaced.begin(), replaced.end(), '-', '_');
  return ToUpper(replaced);
}

std::string normalizeHostAlias(std::string_view host) {
  if (host == "*") return "wildcard";
  return ToLower(host);
}

std::string base64EncodeString(std::string_view s) { return Base64Encode(s); }

std::int64_t getCassandraServiceMinIndex(const util::Config* config) {
  if (config == nullptr) return 0;
  std::int64_t n = config->Cassandra.ReplicaCount;
  if (n < 1) return 0;
  return std::min<std::int64_t>(n - 1, 2);
}

errors::Result<std::string> loadFile(std::string_view name, const std::string* path, const util::Config* config) {
  if (path == nullptr) return errors::Errorf("\n|\n|\nmissing file path configuration for %q", name);
  return readNamedFile(*path, config);
}

errors::Result<std::string> loadFileForSecret(const std::string& path, const util::Config* config) {
  auto content = readNamedFile(path, config);
  if (!content) return std::unexpected(content.error());
  return Base64Encode(*content);
}

errors::Result<std::string> validateEncryptionKey(std::string_view key, std::string_view name) {
  auto decoded = Base64Decode(key);
  if (!decoded) return errors::Errorf("unable to decoded (base64) encrypted string: %s", name);
  std::string_view trimmed = strfmt::TrimSpace(*decoded);
  if (trimmed.size() != 16 && trimmed.size() != 24 && trimmed.size() != 32) {
    return errors::Errorf("decoded %s encryption key length has to be either 16 or 24 or 32, actual length is %v", name,
                  trimmed.size());
  }
  return Base64Encode(Base64Encode(trimmed));
}

errors::Result<std::string> validateTLSProtocols(std::string_view min, std::string_view max) {
  if (min.empty() || max.empty()) return std::string();
  if (ToUpper(min) == "AUTO" || ToUpper(max) == "AUTO") return std::string();
  auto lo = gotemplate::ParseFloat(min, 32);
  if (!lo) return std::unexpected(lo.error());
  auto hi = gotemplate::ParseFloat(max, 32);
  if (!hi) return std::unexpected(hi.error());
  if (*lo > *hi) return errors::Errorf("tls protocol min value: %s is greater than max %s", min, max);
  return std::string();
}

errors::Result<std::string> istioTLSProtocolVersion(std::string_view version) {
  std::string upper = ToUpper(version);
  if (upper == "1.0") return std::string("TLSV1_0");
  if (upper == "1.1") return std::string("TLSV1_1");
  if (upper == "1.2") return std::string("TLSV1_2");
  if (upper == "1.3") return std::string("TLSV1_3");
  if (upper == "AUTO") return std::string("TLS_AUTO");
  return errors::Fail("supported tls protocol are: auto, 1.0, 1.1, 1.2 and 1.3");
}

std::string PathEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (keepInPathSegment(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

errors::Result<std::string> getHTTPProxyURL(const util::Config* config) {
  if (config == nullptr || !config->HTTPProxy) return std::string();
  const util::HTTPProxy& proxy = *config->HTTPProxy;
  std::string scheme = ToLower(strfmt::TrimSpace(proxy.Scheme));
  std::string url;
  if (scheme == "http") {
    url = "http://";
  } else if (scheme == "https") {
    url = "https://";
  } else {
    return errors::Fail("unsupported scheme for http forward proxy (only HTTP and HTTPS are supported");
  }
  if (proxy.Host.empty()) return errors::Fail("host is not defined for http forward proxy");
  if (!proxy.Username.empty()) {
    url += PathEscape(proxy.Username);
    if (!proxy.Password.empty()) url += ":" + PathEscape(proxy.Password);
    url += "@";
  } else if (!proxy.Password.empty()) {
    return errors::Fail("password without username is provided for http forward proxy");
  }
  url += proxy.Host;
  if (proxy.Port > 0) url += ":" + std::to_string(proxy.Port);
  return url;
}

errors::Result<std::string> validateInstanceID(std::string_view id) {
  if (id.empty()) return errors::Fail("please provide instanceID");
  if (id.size() > kMaxInstanceIDLength) {
    return errors::Errorf("instanceID %s (%d) exceeds char lenght (%d) limit", id, id.size(), kMaxInstanceIDLength);
  }
  return std::string(id);
}

errors::Result<std::string> validateVersion(std::string_view version) {
  if (!versionPattern.matches(version)) return errors::Errorf("invalid version %s, expected regex: %s", version, kVersionPattern);
  return std::string(version);
}

}  // namespace tmpl
