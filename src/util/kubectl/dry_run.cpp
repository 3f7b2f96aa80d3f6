#include "util/kubectl/dry_run.h"

#include <utility>

#include "strfmt/strfmt.h"

namespace util {
namespace {

struct Spelling {
  std::string_view text;
  DryRunMode mode;
};
constexpr Spelling kSpellings[] = {
    {"", DryRunMode::kNone},          {"none", DryRunMode::kNone},      {"client", DryRunMode::kClient},
    {"server", DryRunMode::kServer},  {"unchanged", DryRunMode::kClient},
    {"1", DryRunMode::kClient},       {"t", DryRunMode::kClient},       {"T", DryRunMode::kClient},
    {"TRUE", DryRunMode::kClient},    {"true", DryRunMode::kClient},    {"True", DryRunMode::kClient},
    {"0", DryRunMode::kNone},         {"f", DryRunMode::kNone},         {"F", DryRunMode::kNone},
    {"FALSE", DryRunMode::kNone},     {"false", DryRunMode::kNone},     {"False", DryRunMode::kNone},
};

}  // namespace

errors::Result<DryRun> ParseDryRun(std::string_view text) {
  for (const Spelling& s : kSpellings)
    if (s.text == text) return DryRun{s.mode, std::string(text)};
  return errors::Errorf("Invalid dry-run value (%s). Must be \"none\", \"server\", or \"client\".", text);
}

}  // namespace util
