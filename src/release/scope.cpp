#include "release/scope.h"

#include <array>

#include "strfmt/strfmt.h"
#include "tmpl/sha256.h"
#include "util/config/config.h"
#include "util/config/rules.h"

namespace release {
namespace {

struct KindText {
  ScopeKind kind;
  std::string_view text;
};
constexpr std::array<KindText, 6> kKinds{{{ScopeKind::Init, "init"},
                                          {ScopeKind::Org, "org"},
                                          {ScopeKind::Env, "env"},
                                          {ScopeKind::Datastore, "datastore"},
                                          {ScopeKind::Telemetry, "telemetry"},
                                          {ScopeKind::Settings, "settings"}}};

bool lowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A name that may stand in an id as it is written.
bool plainName(std::string_view name, std::size_t room) { return name.size() <= room && util::LabelShaped(name); }

std::string hexPrefix(std::string_view name, std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto sum = tmpl::Sha256(name);
  std::string out;
  for (std::size_t i = 0; out.size() < digits; ++i) {
    out.push_back(kHex[sum[i] >> 4]);
    out.push_back(kHex[sum[i] & 0xF]);
  }
  out.resize(digits);
  return out;
}

}  // namespace

std::string_view KindName(ScopeKind kind) {
  for (const KindText& k : kKinds)
    if (k.kind == kind) return k.text;
  return "unknown";
}

std::optional<ScopeKind> ParseKind(std::string_view text) {
  for (const KindText& k : kKinds)
    if (k.text == text) return k.kind;
  return std::nullopt;
}

bool Named(ScopeKind kind) { return kind == ScopeKind::Env || kind == ScopeKind::Settings; }

std::string ScopeId(const Scope& scope) {
  std::string id(KindName(scope.kind));
  if (!Named(scope.kind)) return id;
  id.push_back('-');
  const std::size_t room = kMaxScopeId - id.size();
  if (plainName(scope.name, room)) return id + scope.name;

  // What is left of the name, then '-' and the hash, within the 63 characters.
  const std::size_t keep = room - kIdHashDigits - 1;
  std::string readable;
  for (char c : scope.name) {
    if (readable.size() >= keep) break;
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lowerAlnum(lower)) {
      readable.push_back(lower);
    } else if (!readable.empty() && readable.back() != '-') {
      readable.push_back('-');
    }
  }
  while (!readable.empty() && readable.back() == '-') readable.pop_back();
  if (!readable.empty()) id += readable + "-";
  return id + hexPrefix(scope.name, kIdHashDigits);
}

std::string Describe(const Scope& scope) {
  std::string text(KindName(scope.kind));
  if (Named(scope.kind)) text += " " + scope.name;
  return text;
}

std::string SelectionFlags(const Scope& scope) {
  std::string flag = "--" + std::string(KindName(scope.kind));
  if (Named(scope.kind)) flag += " " + ShellWord(scope.name);
  return flag;
}

std::string ShellWord(std::string_view text) {
  auto safe = [](char c) {
    return lowerAlnum(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.' || c == '/' || c == ':' ||
           c == '=' || c == '@' || c == ',' || c == '+';
  };
  bool plain = !text.empty();
  for (char c : text) plain = plain && safe(c);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::vector<Scope> ConfiguredScopes(const util::Config& config, std::span<const std::string> settings) {
  std::vector<Scope> scopes{{ScopeKind::Init, {}}, {ScopeKind::Org, {}}};
  for (const util::Environment& env : config.Environments) scopes.push_back({ScopeKind::Env, env.Name});
  scopes.push_back({ScopeKind::Datastore, {}});
  scopes.push_back({ScopeKind::Telemetry, {}});
  for (const std::string& name : settings) scopes.push_back({ScopeKind::Settings, name});
  return scopes;
}

}  // namespace release
