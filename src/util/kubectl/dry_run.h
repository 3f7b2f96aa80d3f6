// kubectl's --dry-run mode, read once into the kind of run it asks for.
#pragma once

#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace util {

enum class DryRunMode { kNone, kClient, kServer };

struct DryRun {
  DryRunMode mode = DryRunMode::kNone;
  // The flag's text as the operator gave it, passed on to kubectl as "--dry-run=TEXT" when it
  // is not empty.
  std::string text;

  bool client() const { return mode == DryRunMode::kClient; }
  bool server() const { return mode == DryRunMode::kServer; }
};

// Reads the mode as kubectl reads it: "client", "server" and "none"; the older boolean
// spellings (Go's strconv.ParseBool: 1 t T TRUE true True for a client-side dry run, 0 f F
// FALSE false False for none); "unchanged", what kubectl's bare --dry-run stands for, as a
// client-side dry run; and the empty text as no dry run. Any other text fails in kubectl's
// words.
errors::Result<DryRun> ParseDryRun(std::string_view text);

}  // namespace util
