// The rules a setting's value must keep, one table for the settings' checks before rendering
// (settings_check.h) and for the overrides file's JSON Schema (schema.h). The settings
// themselves stay described once, in config.h; a rule names the setting it holds for by its
// path of YAML keys, as the operator writes it:
//
//   "namespace"               a key of the root
//   "envs[].name"             a key of every entry of a list
//   "*.image.pullPolicy"      the key path under any record below the root (every
//                             component's image)
//
// A rule refers to other settings by the same kind of path: "envs[].kmsEncryptionPath" is
// read in the same environment as the value under test, ".serviceAccountRef" beside it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace util {

enum class Check {
  kRequired,       // text, not empty
  kDnsLabel,       // a Kubernetes name of one DNS label (RFC 1123), not empty
  kMaxLength,      // text of at most `limit` bytes
  kRevision,       // the revision labels' pattern, when not empty
  kEncryptionKey,  // base64 of 16, 24 or 32 bytes, unless a file or a secret gives the key
  kSeconds,        // a number of seconds: not negative
  kOneOf,          // one of `values`, when not empty
  kFile,           // names a regular file, when not empty and used
};

struct Rule {
  std::string_view path;
  Check check;
  // kMaxLength: the most bytes.
  std::size_t limit = 0;
  // kOneOf: the values taken; folded: compared ignoring letter case (and, with trim, the
  // white space around the value), as the template function that reads the value does.
  std::span<const std::string_view> values = {};
  bool folded = false;
  bool trim = false;
  // kOneOf: an empty value is checked too (it is used whenever its record is present).
  bool evenEmpty = false;
  // kRequired: checked even when no configuration source writes the setting.
  bool always = false;
  // kEncryptionKey: what the key is called in messages ("kms"), the settings that give it
  // instead (a file, an existing secret) and the shared default key used when it is empty.
  // An optional key is checked only when it or its default is given.
  std::string_view keyName = {};
  std::string_view file = {};
  std::string_view secret = {};
  std::string_view fallback = {};
  bool optional = false;
  // kFile: not used while `unless` is set (a secret holds the content instead) or while
  // `unlessTrue` is "true"; used only while `whenTrue` is "true" (ignoring case) when given.
  std::string_view unless = {};
  std::string_view unlessTrue = {};
  std::string_view whenTrue = {};
};

// Every rule, in no particular order; several may hold for one setting.
std::span<const Rule> Rules();

// Whether a rule's path holds for a setting's path pattern (list indices written "[]").
bool RuleMatches(const Rule& rule, std::string_view pattern);

// The DNS label's and the revision's patterns, for messages and the schema.
inline constexpr std::size_t kMaxDnsLabel = 63;
inline constexpr std::string_view kDnsLabelPattern = "^[a-z0-9]([-a-z0-9]*[a-z0-9])?$";
inline constexpr std::string_view kRevisionPattern = "^[a-z0-9]([a-z0-9-]*[a-z0-9])?$";

// Whether text matches the pattern that DNS labels and revisions share (of any length).
bool LabelShaped(std::string_view text);

}  // namespace util
