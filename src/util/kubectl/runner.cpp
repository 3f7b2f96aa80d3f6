// The kubectl runner: apply, delete and diff of a manifest stream, waits, single subcommands
// and the current context.
#include <algorithm>
#include <iostream>

#include "strfmt/strfmt.h"
#include "util/kubectl/echo.h"
#include "util/kubectl/kubectl.h"

namespace util {
namespace {

using Step = process::Command::StartStep;

// kubectl diff's exit status when it found differences; a higher one means it failed.
constexpr int kDiffFoundStatus = 1;

// Writes the manifest to standard output ahead of kubectl's run, for --print-yaml.
Status printManifest(const std::string& manifest) {
  std::cout << manifest << '\n' << std::flush;
  if (!std::cout) {
    std::cout.clear();
    return Fail("unable to print yaml config");
  }
  return {};
}

}  // namespace

bool isClientDryRun(const std::string& dryRun) { return dryRun == "true" || dryRun == "client"; }

bool isServerDryRun(const std::string& dryRun) { return dryRun == "server"; }

Status CheckDryRunMode(const std::string& dryRun) {
  static constexpr std::string_view kModes[] = {"", "none", "client", "server", "true", "false"};
  if (std::find(std::begin(kModes), std::end(kModes), dryRun) != std::end(kModes)) return {};
  return Errorf("Invalid dry-run value (%s). Must be \"none\", \"server\", or \"client\".", dryRun);
}

Status kubectlExec(const std::string& verb, const std::string& manifest, const std::string& dryRun, bool print,
                   bool validate) {
  if (print)
    if (auto st = printManifest(manifest); !st) return st;

  std::vector<std::string> args{verb};
  if (verb == "delete") {
    args.push_back("--ignore-not-found");
  } else if (!validate) {
    args.push_back("--validate=false");
  }
  if (!dryRun.empty()) {
    args.push_back(strfmt::Sprintf("--dry-run=%s", dryRun));
    // kubectl delete has no --validate flag: adding it would make every dry-run deletion fail.
    if (verb != "delete") args.push_back("--validate=false");
  }
  args.push_back("-f");
  args.push_back("-");

  const bool clientDryRun = isClientDryRun(dryRun);
  LineEcho outEcho(clientDryRun);
  std::string errText;
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStdout(process::Output::Pipe, [&outEcho](std::string_view chunk) { outEcho.Feed(chunk); });
  // kubectl's standard error is echoed after all of its standard output, so it waits here.
  cmd.SetStderr(process::Output::Pipe, [&errText](std::string_view chunk) { errText.append(chunk); });
  cmd.SetStdin(manifest);
  if (auto st = cmd.Start(); !st) {
    switch (cmd.FailedStep()) {
      case Step::StdoutPipe: return Errorf("unable to get kubectl command stdout: %v", st.error());
      case Step::StderrPipe: return Errorf("unable to get kubectl command stderr: %v", st.error());
      case Step::StdinPipe: return Errorf("unable to get kubectl command stdin: %v", st.error());
      default: return Errorf("unable to start kubectl command: %v", st.error());
    }
  }

  // Both outputs are drained while the manifest is written, so kubectl's explanation still
  // reaches the operator when it ends before reading all of its input.
  process::Transfer t = cmd.Communicate();
  outEcho.Finish();
  Status waited = cmd.Wait();
  // Unknown kinds excuse a failed client-side dry run only when kubectl ended by itself and
  // they are all it complained about; a run that is not excused is echoed in full.
  const ErrorLines errors = classifyErrorLines(errText);
  const bool excused = !waited && clientDryRun && cmd.ExitCode() > 0 && !errors.otherErrors &&
                       (errors.unknownKind || outEcho.Excused());
  LineEcho errEcho(clientDryRun && (waited || excused));
  errEcho.Feed(errText);
  errEcho.Finish();
  if (t.stdoutError) writeStderr(strfmt::Sprintf("error reading kubectl stdout: %v", *t.stdoutError));
  if (t.stderrError) writeStderr(strfmt::Sprintf("error reading kubectl stderr: %v", *t.stderrError));

  if (t.writeError) {
    if (t.closeFailed) return Errorf("error closing stdin for kubectl command: %v", *t.writeError);
    return Errorf("unable to write stdin to kubectl command: %v", *t.writeError);
  }
  if (waited || excused) return {};
  return Errorf("error applying k8s config via kubectl: %v", waited.error());
}

Status KubectlWait(const std::map<std::string, std::string>& args, const std::string& dryRun) {
  std::vector<std::string> argv{"wait"};
  for (const auto& [key, value] : args) {
    argv.push_back(value.empty() ? key : strfmt::Sprintf("%v=%v", key, value));
  }
  if (isClientDryRun(dryRun)) return {};

  process::Command cmd = newCommand("kubectl", std::move(argv));
  cmd.SetStdout(process::Output::ParentStderr);
  cmd.SetStderr(process::Output::ParentStderr);
  if (auto st = cmd.Start(); !st) return Errorf("unable to start kubectl command: %v", st.error());
  (void)cmd.Communicate();
  if (auto st = cmd.Wait(); !st) return Errorf("error applying k8s config via kubectl: %v", st.error());
  return {};
}

Result<std::string> KubectlExecWithReturn(const std::string& subcommand,
                                          const std::map<std::string, std::string>& flags) {
  std::vector<std::string> sorted;
  sorted.reserve(flags.size());
  for (const auto& [key, value] : flags) sorted.push_back(strfmt::Sprintf("%v=%v", key, value));
  // Sorted as whole texts, not by key: "--api-group=G" sorts before "-o=name".
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> argv{subcommand};
  argv.insert(argv.end(), sorted.begin(), sorted.end());

  process::Command cmd = newCommand("kubectl", std::move(argv));
  cmd.SetStderr(process::Output::ParentStderr);
  std::string out;
  if (auto st = cmd.RunCapturingStdout(out); !st) return std::unexpected(st.error());
  return out;
}

std::string KubectlCurrentContext() {
  if (const std::string& chosen = CurrentConnectionOptions().context; !chosen.empty()) return chosen;
  process::Command cmd = newCommand("kubectl", {"config", "current-context"});
  std::string out;
  if (!cmd.RunCapturingCombined(out)) return {};
  return std::string(strfmt::TrimSpace(out));
}

Result<bool> KubectlDiff(const std::string& manifest, bool print) {
  if (print)
    if (auto st = printManifest(manifest); !st) return std::unexpected(st.error());

  process::Command cmd = newCommand("kubectl", {"diff", "-f", "-"});
  cmd.SetStdout(process::Output::Pipe, [](std::string_view chunk) { std::cout << chunk << std::flush; });
  cmd.SetStderr(process::Output::ParentStderr);
  cmd.SetStdin(manifest);
  if (auto st = cmd.Start(); !st) return Errorf("unable to start kubectl command: %v", st.error());
  process::Transfer t = cmd.Communicate();
  Status waited = cmd.Wait();
  if (t.writeError) return Errorf("unable to write stdin to kubectl command: %v", *t.writeError);
  // Differences shown in part would pass for all of them.
  if (t.stdoutError) return Errorf("error reading kubectl stdout: %v", *t.stdoutError);
  if (waited) return false;
  if (cmd.ExitCode() == kDiffFoundStatus) return true;
  return Errorf("kubectl diff failed: %v", waited.error());
}

}  // namespace util
