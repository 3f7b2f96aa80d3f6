// Scopes: the units the tool applies one at a time (init, the organisation components, each
// environment, the datastore, telemetry, each settings template), and the stable id each has
// in the names and labels of its release records.
#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {
struct Config;
}

namespace release {

enum class ScopeKind { Init, Org, Env, Datastore, Telemetry, Settings };

struct Scope {
  ScopeKind kind = ScopeKind::Init;
  std::string name;  // the environment or settings template; empty for the other kinds
  auto operator<=>(const Scope&) const = default;
};

// "init", "org", "env", "datastore", "telemetry", "settings".
std::string_view KindName(ScopeKind kind);
std::optional<ScopeKind> ParseKind(std::string_view text);
// Whether scopes of this kind carry a name (env, settings).
bool Named(ScopeKind kind);

// The longest id: a label value holds at most 63 characters.
inline constexpr std::size_t kMaxScopeId = 63;
// Hex digits of the name's SHA-256 that an encoded id ends with.
inline constexpr std::size_t kIdHashDigits = 8;

// The scope's id, valid both as a label value and inside a Secret name (lowercase letters,
// digits and '-', starting and ending with a letter or digit, at most 63 characters): the
// kind alone ("org"), or the kind and the name ("env-test") when the name is made of those
// characters and fits. Any other name ("Test", "team_a", "prod.eu", a long or non-ASCII one)
// is encoded as the kind, what is left of the name once lowercased with every other character
// turned into '-', and the first 8 hex digits of the SHA-256 of the exact name
// ("env-team-a-5d41402a"), so that names that read alike keep apart ids. The exact name
// travels beside the id, in an annotation of each record.
std::string ScopeId(const Scope& scope);

// How messages and tables name the scope: "org", "env test", "settings virtualhosts".
std::string Describe(const Scope& scope);

// The selection flags that choose the scope on the command line: "--org", "--env test"; a
// name that a shell would not take as one plain word is single-quoted ("--env 'a b'").
std::string SelectionFlags(const Scope& scope);
// text as one shell word: as it is when it holds only safe characters, else single-quoted.
std::string ShellWord(std::string_view text);

// The scopes a configuration holds, in the order the tool installs them: init, org, each
// environment of the configuration in its order, datastore, telemetry, then each settings
// template named in settings (the templates are files of the home, not configuration).
std::vector<Scope> ConfiguredScopes(const util::Config& config, std::span<const std::string> settings);

}  // namespace release
