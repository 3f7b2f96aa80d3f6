// The check-ready handler.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

// How long --wait waits when --timeout is not given.
inline constexpr std::string_view kDefaultReadyTimeout = "10m";

struct CheckReadyFlags {
  std::string overrides;
  bool verbose = false;
  std::string format;
};
// Reads the overrides path and --verbose (turning on the debug log); --format is read
// separately, after the configuration has loaded.
CheckReadyFlags ReadCheckReadyFlags(cli::Command& cmd);
errors::Status runCheckReady(cli::Command& cmd, const std::vector<std::string>& args);

// A duration as Go writes one: a sequence of decimal numbers, each with an optional fraction
// and a unit ("ns", "us", "µs", "ms", "s", "m", "h"), such as "90s", "1.5h" or "1h30m", with an
// optional sign; "0" alone needs no unit. Failures read as Go's: "time: invalid duration \"x\"".
errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace cmd
