#include "cmd/checkready/checkready.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>

#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "fileio/fileio.h"
#include "strfmt/strfmt.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"
#include "util/log/logging.h"

namespace cmd {
namespace {

// Nanoseconds per unit, longest names first where one is a prefix of another.
constexpr std::pair<std::string_view, std::int64_t> kUnits[] = {
    {"ns", 1},         {"us", 1000},       {"\xC2\xB5s", 1000}, {"\xCE\xBCs", 1000},
    {"ms", 1000000},   {"s", 1000000000},  {"m", 60000000000},  {"h", 3600000000000},
};

// "1 pod", "2 pods".
std::string counted(std::size_t n, std::string_view noun) {
  return strfmt::Sprintf("%v %v%v", n, noun, n == 1 ? "" : "s");
}

}  // namespace

errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  auto invalid = [&] { return errors::Errorf("time: invalid duration %q", text); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds::zero();
  if (s.empty()) return invalid();
  // Long double carries the 63 bits of the largest duration exactly enough to tell overflow.
  long double total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    long double value = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, digits = true) value = value * 10 + (s[i] - '0');
    if (i < s.size() && s[i] == '.') {
      long double scale = 1;
      for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, digits = true) {
        scale /= 10;
        value += scale * (s[i] - '0');
      }
    }
    if (!digits) return invalid();
    std::size_t unitEnd = i;
    while (unitEnd < s.size() && s[unitEnd] != '.' && (s[unitEnd] < '0' || s[unitEnd] > '9')) ++unitEnd;
    std::string_view unit = s.substr(i, unitEnd - i);
    if (unit.empty()) return errors::Errorf("time: missing unit in duration %q", text);
    const std::int64_t* perUnit = nullptr;
    for (const auto& [name, ns] : kUnits)
      if (name == unit) perUnit = &ns;
    if (!perUnit) return errors::Errorf("time: unknown unit %q in duration %q", unit, text);
    total += value * static_cast<long double>(*perUnit);
    if (total > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return invalid();
    s.remove_prefix(unitEnd);
  }
  auto ns = static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(negative ? -ns : ns);
}

CheckReadyFlags ReadCheckReadyFlags(cli::Command& cmd) {
  CheckReadyFlags f;
  f.overrides = OverridesFile(cmd);
  f.verbose = ReadVerbose(cmd);
  return f;
}

errors::Status runCheckReady(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadCheckReadyFlags(cmd);
  // --timeout alone implies --wait; the flags are checked before anything is loaded.
  util::ReadyWait wait;
  const cli::Flag* timeoutFlag = cmd.Flags().Lookup("timeout");
  if (OptionalBool(cmd, "wait") || (timeoutFlag && timeoutFlag->changed)) {
    std::string text = OptionalText(cmd, "timeout");
    auto timeout = ParseDuration(text);
    if (!timeout) return errors::Errorf("invalid argument %q for \"--timeout\" flag: %v", text, timeout.error());
    if (timeout->count() < 0) return errors::Errorf("invalid argument %q for \"--timeout\" flag: negative duration", text);
    wait.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout);
  }
  auto config = LoadConfiguration(cmd, FindHome(cmd));
  if (!config) return std::unexpected(config.error());
  flags.format = OptionalText(cmd, "format");
  const bool junit = flags.format == "junit";
  std::string report;
  auto judged = util::KubectlCheckReady(config->Namespace, flags.format, wait, &report);
  errors::Status verdict;
  if (!judged) verdict = errors::Errorf("ready check failed: %v", judged.error());
  // The JUnit-style report has been written already; it stands alone.
  std::string closing;
  if (judged && !junit) {
    // With no pod at all, the check has said so already.
    if (judged->pods > 0)
      closing = strfmt::Sprintf("Checked %v in %v.\n", counted(judged->pods, "pod"), counted(judged->namespaces, "namespace"));
    closing += "All containers are ready.\n";
    cmd.Err() << closing;
    cmd.Err().flush();
  }

  std::string output = OptionalText(cmd, "output");
  if (output.empty()) return verdict;
  // The file holds the report as standard error shows it: the XML alone, or the console
  // form's lines down to its verdict.
  std::string text = report;
  if (junit) text += '\n';
  else text += verdict ? closing : "Error: " + verdict.error().message + "\n";
  if (auto st = fileio::WriteFileAtomic(output, text); !st) {
    errors::Error failure = errors::Errorf("unable to write the report: %v", st.error()).error();
    if (verdict) return std::unexpected(failure);
    // The check's own failure is the error; the lost file is still said.
    zlog::Progress(failure.message);
  }
  return verdict;
}

}  // namespace cmd
