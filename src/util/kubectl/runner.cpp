// The kubectl runner: apply, delete and diff of a manifest stream, waits, single subcommands
// and the current context.
#include <algorithm>
#include <iostream>
#include <memory>

#include "strfmt/strfmt.h"
#include "util/kubectl/echo.h"
#include "util/kubectl/kubectl.h"
#include "util/kubectl/split.h"

namespace util {
namespace {

using Step = process::Command::StartStep;

// kubectl diff's exit status when it found differences; a higher one means it failed.
constexpr int kDiffFoundStatus = 1;

}  // namespace

errors::Status PrintManifest(const std::string& manifest) {
  std::cout << manifest << '\n' << std::flush;
  if (!std::cout) {
    std::cout.clear();
    return errors::Fail("unable to print yaml config");
  }
  return {};
}

// One kubectl apply or delete over the whole stream or one part of it. Its input is set on
// cmd; its standard output goes to onStdout as it arrives.
struct StreamRun {
  explicit StreamRun(std::vector<std::string> args) : cmd(newCommand("kubectl", std::move(args))) {}
  process::Command cmd;
  process::Sink onStdout;
  std::string out;  // standard output, when it is collected rather than echoed as it comes
  std::string err;  // standard error, echoed after all of standard output
  process::Transfer transfer;
  errors::Status waited;
};

namespace {

std::vector<std::string> streamArgs(const std::string& verb, const DryRun& dryRun, bool validate) {
  std::vector<std::string> args{verb};
  if (verb == "delete") {
    args.push_back("--ignore-not-found");
  } else if (!validate) {
    args.push_back("--validate=false");
  }
  if (!dryRun.text.empty()) {
    args.push_back(strfmt::Sprintf("--dry-run=%s", dryRun.text));
    // kubectl delete has no --validate flag: adding it would make every dry-run deletion fail.
    if (verb != "delete") args.push_back("--validate=false");
  }
  args.push_back("-f");
  args.push_back("-");
  return args;
}

errors::Status startRun(StreamRun& run) {
  process::Command& cmd = run.cmd;
  cmd.SetStdout(process::Output::Pipe, [&run](std::string_view chunk) { run.onStdout(chunk); });
  cmd.SetStderr(process::Output::Pipe, [&run](std::string_view chunk) { run.err.append(chunk); });
  if (auto st = cmd.Start(); !st) {
    switch (cmd.FailedStep()) {
      case Step::StdoutPipe: return errors::Errorf("unable to get kubectl command stdout: %v", st.error());
      case Step::StderrPipe: return errors::Errorf("unable to get kubectl command stderr: %v", st.error());
      case Step::StdinPipe: return errors::Errorf("unable to get kubectl command stdin: %v", st.error());
      default: return errors::Errorf("unable to start kubectl command: %v", st.error());
    }
  }
  return {};
}

// Echoes the rest of a finished run (the end of standard output, then standard error) and
// gives its verdict. Unknown kinds excuse a failed client-side dry run only when kubectl
// ended by itself and they are all it complained about; a run that is not excused is echoed
// in full.
errors::Status finishRun(StreamRun& run, LineEcho& outEcho, bool clientDryRun) {
  outEcho.Finish();
  const process::Transfer& t = run.transfer;
  const ErrorLines errors = classifyErrorLines(run.err);
  const bool excused = !run.waited && clientDryRun && run.cmd.ExitCode() > 0 && !errors.otherErrors &&
                       (errors.unknownKind || outEcho.Excused());
  LineEcho errEcho(clientDryRun && (run.waited || excused));
  errEcho.Feed(run.err);
  errEcho.Finish();
  if (t.stdoutError) writeStderr(strfmt::Sprintf("error reading kubectl stdout: %v", *t.stdoutError));
  if (t.stderrError) writeStderr(strfmt::Sprintf("error reading kubectl stderr: %v", *t.stderrError));

  if (t.writeError) {
    if (t.closeFailed) return errors::Errorf("error closing stdin for kubectl command: %v", *t.writeError);
    return errors::Errorf("unable to write stdin to kubectl command: %v", *t.writeError);
  }
  if (run.waited || excused) return {};
  return errors::Errorf("error applying k8s config via kubectl: %v", run.waited.error());
}

// One run over manifest, its standard output echoed as it arrives.
errors::Status runWhole(std::string_view manifest, const std::vector<std::string>& args, bool clientDryRun,
                        StreamAhead* ahead = nullptr) {
  std::unique_ptr<StreamRun> run = ahead ? ahead->take(args) : nullptr;
  const bool startedAhead = run != nullptr;
  if (!startedAhead) run = std::make_unique<StreamRun>(args);
  run->cmd.SetStdin(manifest);
  if (!startedAhead)
    if (auto st = startRun(*run); !st) return st;
  LineEcho outEcho(clientDryRun);
  run->onStdout = [&outEcho](std::string_view chunk) { outEcho.Feed(chunk); };
  // Both outputs are drained while the manifest is written, so kubectl's explanation still
  // reaches the operator when it ends before reading all of its input.
  run->transfer = run->cmd.Communicate();
  run->waited = run->cmd.Wait();
  return finishRun(*run, outEcho, clientDryRun);
}

// Names the part of a cut stream that failed.
errors::Status inPart(errors::Status st, std::size_t part, std::size_t parts) {
  if (st) return st;
  return errors::Errorf("%v (part %d of %d)", st.error(), part, parts);
}

// One concurrent run per part. Every run ends before any output is echoed; then each run's
// output is echoed whole, in the order of the parts, and the first failure in that order
// is returned. A run that cannot start leaves the later parts unstarted.
errors::Status runParts(const std::vector<std::string>& parts, const std::vector<std::string>& args, bool clientDryRun,
                std::size_t firstNumber, std::size_t total) {
  std::vector<StreamRun> runs;
  runs.reserve(parts.size());  // the runs' sinks point into them
  std::vector<process::Command*> started;
  errors::Status startFailure;
  for (const std::string& part : parts) {
    StreamRun& run = runs.emplace_back(args);
    run.cmd.SetStdin(part);
    run.onStdout = [&run](std::string_view chunk) { run.out.append(chunk); };
    startFailure = startRun(run);
    if (!startFailure) break;
    started.push_back(&run.cmd);
  }
  std::vector<process::Transfer> transfers = process::CommunicateAll(started);
  for (std::size_t i = 0; i < started.size(); ++i) {
    runs[i].transfer = std::move(transfers[i]);
    runs[i].waited = runs[i].cmd.Wait();
  }

  errors::Status first;
  for (std::size_t i = 0; i < started.size(); ++i) {
    LineEcho outEcho(clientDryRun);
    outEcho.Feed(runs[i].out);
    errors::Status st = finishRun(runs[i], outEcho, clientDryRun);
    if (first) first = inPart(std::move(st), firstNumber + i, total);
  }
  if (first && !startFailure) first = inPart(std::move(startFailure), firstNumber + started.size(), total);
  return first;
}

}  // namespace

errors::Status kubectlExec(const std::string& verb, const std::string& manifest, const DryRun& dryRun, bool print,
                           bool validate, int concurrency, StreamAhead* ahead) {
  if (print)
    if (auto st = PrintManifest(manifest); !st) return st;
  const std::vector<std::string> args = streamArgs(verb, dryRun, validate);
  const bool clientDryRun = dryRun.client();
  if (concurrency <= 1) return runWhole(manifest, args, clientDryRun, ahead);

  StreamCut cut = CutStream(manifest, static_cast<std::size_t>(concurrency));
  const std::size_t prefixRuns = cut.prefix.empty() ? 0 : 1;
  const std::size_t total = prefixRuns + cut.body.size();
  // Nothing to share out: one run, with kubectl's own verdict on an empty stream.
  if (total <= 1) return runWhole(manifest, args, clientDryRun);

  // What the body depends on is applied before it and deleted after it; a failed step
  // leaves the next one undone.
  if (verb == "delete") {
    if (auto st = runParts(cut.body, args, clientDryRun, 1, total); !st) return st;
    if (prefixRuns) return inPart(runWhole(cut.prefix, args, clientDryRun), total, total);
    return {};
  }
  if (prefixRuns)
    if (auto st = inPart(runWhole(cut.prefix, args, clientDryRun), 1, total); !st) return st;
  return runParts(cut.body, args, clientDryRun, prefixRuns + 1, total);
}

StreamAhead::StreamAhead(const std::string& verb, const DryRun& dryRun, bool validate)
    : args_(streamArgs(verb, dryRun, validate)), run_(std::make_unique<StreamRun>(args_)) {
  run_->cmd.SetStdin({});  // the pipe now, the manifest once the run is taken
  // A run that cannot start is left to kubectlExec, which tries again and says why where the
  // run stands among the command's steps.
  if (!startRun(*run_)) run_.reset();
}

StreamAhead::StreamAhead(StreamAhead&&) noexcept = default;

StreamAhead::~StreamAhead() {
  if (run_) run_->cmd.Kill();
}

std::unique_ptr<StreamRun> StreamAhead::take(const std::vector<std::string>& args) {
  if (!run_ || args != args_) return nullptr;
  return std::move(run_);
}

errors::Result<int> ParseConcurrency(std::string_view text) {
  constexpr int kMaxConcurrency = 1000;
  int n = 0;
  bool valid = !text.empty() && text.size() <= 4;
  for (char c : text) {
    if (c < '0' || c > '9') valid = false;
    if (valid) n = n * 10 + (c - '0');
  }
  if (!valid || n < 1 || n > kMaxConcurrency)
    return errors::Errorf("invalid argument %q for \"--concurrency\" flag: must be a whole number from 1 to %d", text,
                  kMaxConcurrency);
  return n;
}

errors::Status KubectlWait(const std::map<std::string, std::string>& args, const DryRun& dryRun) {
  std::vector<std::string> argv{"wait"};
  for (const auto& [key, value] : args) {
    argv.push_back(value.empty() ? key : strfmt::Sprintf("%v=%v", key, value));
  }
  if (dryRun.client()) return {};

  process::Command cmd = newCommand("kubectl", std::move(argv));
  cmd.SetStdout(process::Output::ParentStderr);
  cmd.SetStderr(process::Output::ParentStderr);
  if (auto st = cmd.Start(); !st) return errors::Errorf("unable to start kubectl command: %v", st.error());
  (void)cmd.Communicate();
  if (auto st = cmd.Wait(); !st) return errors::Errorf("error applying k8s config via kubectl: %v", st.error());
  return {};
}

std::string KubectlCurrentContext() {
  if (const std::string& chosen = CurrentConnectionOptions().context; !chosen.empty()) return chosen;
  QueryOutput output = RunQuery(Query{{"config", "current-context"}, /*combined=*/true});
  if (!output.status) return {};
  return std::string(strfmt::TrimSpace(output.out));
}

errors::Result<bool> KubectlDiff(const std::string& manifest, bool print) {
  if (print)
    if (auto st = PrintManifest(manifest); !st) return std::unexpected(st.error());

  process::Command cmd = newCommand("kubectl", {"diff", "-f", "-"});
  cmd.SetStdout(process::Output::Pipe, [](std::string_view chunk) { std::cout << chunk << std::flush; });
  cmd.SetStderr(process::Output::ParentStderr);
  cmd.SetStdin(manifest);
  if (auto st = cmd.Start(); !st) return errors::Errorf("unable to start kubectl command: %v", st.error());
  process::Transfer t = cmd.Communicate();
  errors::Status waited = cmd.Wait();
  if (t.writeError) return errors::Errorf("unable to write stdin to kubectl command: %v", *t.writeError);
  // Differences shown in part would pass for all of them.
  if (t.stdoutError) return errors::Errorf("error reading kubectl stdout: %v", *t.stdoutError);
  if (waited) return false;
  if (cmd.ExitCode() == kDiffFoundStatus) return true;
  return errors::Errorf("kubectl diff failed: %v", waited.error());
}

}  // namespace util
