#include "util/config/rules.h"

#include <algorithm>
#include <array>

namespace util {
namespace {

constexpr std::array<std::string_view, 3> kPullPolicies = {"Always", "IfNotPresent", "Never"};
// What istioTLSProtocolVersion takes, upper-cased.
constexpr std::array<std::string_view, 5> kTLSVersions = {"AUTO", "1.0", "1.1", "1.2", "1.3"};
// What getHTTPProxyURL takes, trimmed and lower-cased.
constexpr std::array<std::string_view, 2> kProxySchemes = {"http", "https"};

constexpr std::string_view kWorkloadIdentity = "plenx.workloadIdentityEnabled";

// Most checks below are the ones the template functions make while rendering (the encryption
// keys', the revision's, the instance id's, the proxy's, the TLS versions'), made here first
// so that a refusal can name the setting and where it was set. A file setting is checked only
// where the shipped templates read the file.
constexpr Rule kRules[] = {
    {.path = "namespace", .check = Check::kDnsLabel},
    {.path = "org", .check = Check::kRequired},
    {.path = "instanceID", .check = Check::kRequired},
    {.path = "instanceID", .check = Check::kMaxLength, .limit = kMaxDnsLabel},
    {.path = "plenx.projectID", .check = Check::kRequired},
    {.path = "revision", .check = Check::kRequired},
    {.path = "revision", .check = Check::kRevision},
    {.path = "*.revision", .check = Check::kRevision},

    {.path = "envs[].name", .check = Check::kRequired, .always = true},
    {.path = "envs[].name", .check = Check::kDnsLabel},
    {.path = "virtualhosts[].name", .check = Check::kRequired, .always = true},

    // The organisation's keys, then each environment's: an existing secret, else a file,
    // else the value, else the shared default.
    {.path = "kmsEncryptionKey", .check = Check::kEncryptionKey, .keyName = "kms", .file = "kmsEncryptionPath",
     .secret = "kmsEncryptionSecret", .fallback = "defaults.org.kmsEncryptionKey"},
    {.path = "kvmEncryptionKey", .check = Check::kEncryptionKey, .keyName = "kvm", .file = "kvmEncryptionPath",
     .secret = "kvmEncryptionSecret", .fallback = "defaults.org.kvmEncryptionKey"},
    {.path = "contractEncryptionKey", .check = Check::kEncryptionKey, .keyName = "contract",
     .fallback = "defaults.org.contractEncryptionKey", .optional = true},
    {.path = "envs[].kmsEncryptionKey", .check = Check::kEncryptionKey, .keyName = "kms",
     .file = "envs[].kmsEncryptionPath", .secret = "envs[].kmsEncryptionSecret",
     .fallback = "defaults.env.kmsEncryptionKey"},
    {.path = "envs[].kvmEncryptionKey", .check = Check::kEncryptionKey, .keyName = "kvm",
     .file = "envs[].kvmEncryptionPath", .secret = "envs[].kvmEncryptionSecret",
     .fallback = "defaults.env.kvmEncryptionKey"},
    {.path = "envs[].cacheEncryptionKey", .check = Check::kEncryptionKey, .keyName = "cache",
     .file = "envs[].cacheEncryptionPath", .secret = "envs[].cacheEncryptionSecret",
     .fallback = "defaults.env.cacheEncryptionKey"},

    {.path = "kmsEncryptionPath", .check = Check::kFile, .unless = "kmsEncryptionSecret"},
    {.path = "kvmEncryptionPath", .check = Check::kFile, .unless = "kvmEncryptionSecret"},
    {.path = "envs[].kmsEncryptionPath", .check = Check::kFile, .unless = "envs[].kmsEncryptionSecret"},
    {.path = "envs[].kvmEncryptionPath", .check = Check::kFile, .unless = "envs[].kvmEncryptionSecret"},
    {.path = "envs[].cacheEncryptionPath", .check = Check::kFile, .unless = "envs[].cacheEncryptionSecret"},
    {.path = "envs[].javaSecurityPolicyPath", .check = Check::kFile},
    {.path = "envs[].serviceAccountPaths.runtime", .check = Check::kFile,
     .unless = "envs[].serviceAccountSecretRefs.runtime", .unlessTrue = kWorkloadIdentity},
    {.path = "envs[].serviceAccountPaths.synchronizer", .check = Check::kFile,
     .unless = "envs[].serviceAccountSecretRefs.synchronizer", .unlessTrue = kWorkloadIdentity},
    {.path = "envs[].serviceAccountPaths.udca", .check = Check::kFile,
     .unless = "envs[].serviceAccountSecretRefs.udca", .unlessTrue = kWorkloadIdentity},
    {.path = "connectAgent.serviceAccountPath", .check = Check::kFile, .unless = ".serviceAccountRef",
     .unlessTrue = kWorkloadIdentity},
    {.path = "mart.serviceAccountPath", .check = Check::kFile, .unless = ".serviceAccountRef",
     .unlessTrue = kWorkloadIdentity},
    {.path = "watcher.serviceAccountPath", .check = Check::kFile, .unless = ".serviceAccountRef",
     .unlessTrue = kWorkloadIdentity},
    {.path = "logger.serviceAccountPath", .check = Check::kFile, .unless = ".serviceAccountRef",
     .unlessTrue = kWorkloadIdentity, .whenTrue = ".enabled"},
    {.path = "metrics.serviceAccountPath", .check = Check::kFile, .unless = ".serviceAccountRef",
     .unlessTrue = kWorkloadIdentity, .whenTrue = ".enabled"},
    {.path = "cassandra.backup.serviceAccountPath", .check = Check::kFile, .whenTrue = ".enabled"},
    {.path = "cassandra.backup.keyFile", .check = Check::kFile, .whenTrue = ".enabled"},
    {.path = "cassandra.restore.serviceAccountPath", .check = Check::kFile, .whenTrue = ".enabled"},
    {.path = "cassandra.restore.keyFile", .check = Check::kFile, .whenTrue = ".enabled"},
    {.path = "cassandra.sslRootCAPath", .check = Check::kFile},
    {.path = "cassandra.sslCertPath", .check = Check::kFile},
    {.path = "cassandra.sslKeyPath", .check = Check::kFile},
    {.path = "virtualhosts[].sslCertPath", .check = Check::kFile, .unless = ".sslSecret"},
    {.path = "virtualhosts[].sslKeyPath", .check = Check::kFile, .unless = ".sslSecret"},
    {.path = "virtualhosts[].caCertPath", .check = Check::kFile},

    {.path = "virtualhosts[].minTLSProtocolVersion", .check = Check::kOneOf, .values = kTLSVersions,
     .folded = true},
    {.path = "virtualhosts[].maxTLSProtocolVersion", .check = Check::kOneOf, .values = kTLSVersions,
     .folded = true},
    {.path = "httpProxy.scheme", .check = Check::kOneOf, .values = kProxySchemes, .folded = true, .trim = true,
     .evenEmpty = true},
    {.path = "httpProxy.host", .check = Check::kRequired, .always = true},
    {.path = "*.image.pullPolicy", .check = Check::kOneOf, .values = kPullPolicies},

    {.path = "envs[].pollInterval", .check = Check::kSeconds},
    {.path = "virtualhosts[].connectTimeout", .check = Check::kSeconds},
    {.path = "*.terminationGracePeriodSeconds", .check = Check::kSeconds},
    {.path = "*.timeoutSeconds", .check = Check::kSeconds},
    {.path = "*.periodSeconds", .check = Check::kSeconds},
    {.path = "*.initialDelaySeconds", .check = Check::kSeconds},
};

}  // namespace

std::span<const Rule> Rules() { return kRules; }

bool RuleMatches(const Rule& rule, std::string_view pattern) {
  if (!rule.path.starts_with("*.")) return rule.path == pattern;
  return pattern.ends_with(rule.path.substr(1));  // under some record: ".image.pullPolicy"
}

namespace {
bool lowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

bool LabelShaped(std::string_view text) {
  return !text.empty() && lowerAlnum(text.front()) && lowerAlnum(text.back()) &&
         std::all_of(text.begin(), text.end(), [](char c) { return lowerAlnum(c) || c == '-'; });
}

}  // namespace util
