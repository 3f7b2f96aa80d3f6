#include "release/kubectl/records.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "process/process.h"
#include "release/revisions.h"
#include "strfmt/strfmt.h"
#include "util/kubectl/factory.h"

namespace release {
namespace {

// How many diffs run at once: enough that many environments do not wait on each other, few
// enough that each kubectl (and the diff program it starts) keeps a share of the machine.
constexpr std::size_t kDiffsAtOnce = 8;
// kubectl diff's exit status when it found differences.
constexpr int kDiffFoundExit = 1;

// The last non-empty line kubectl wrote, which holds its reason.
std::string lastLine(std::string_view text) {
  std::string_view trimmed = strfmt::TrimRightSpace(text);
  std::size_t nl = trimmed.find_last_of('\n');
  return std::string(nl == std::string_view::npos ? trimmed : trimmed.substr(nl + 1));
}

std::unexpected<errors::Error> kubectlFailure(std::string_view what, const errors::Error& verdict, std::string_view err) {
  std::string line = lastLine(err);
  if (line.empty()) return errors::Errorf("%s: %v", what, verdict);
  return errors::Errorf("%s: %v: %s", what, verdict, line);
}

// Runs kubectl with input on its standard input, keeping its standard error.
struct Ran {
  errors::Status status;
  std::string err;
};
Ran run(std::vector<std::string> args, std::string_view input) {
  Ran ran;
  process::Command cmd = util::newCommand("kubectl", std::move(args));
  cmd.SetStdin(input);
  cmd.SetStdout(process::Output::Discard);
  cmd.SetStderr(process::Output::Pipe, [&ran](std::string_view chunk) { ran.err.append(chunk); });
  ran.status = cmd.Run();
  return ran;
}

}  // namespace

util::Query ListQuery(const Scope* scope) {
  return {{"get", "secrets", "-n", std::string(kRecordNamespace), "-l",
           scope ? ScopeSelector(*scope) : AllRecordsSelector(), "-o", "json"}};
}

errors::Result<std::vector<Listed>> ReadListing(const util::QueryOutput& answer) {
  if (!answer.status) return kubectlFailure("unable to list the release records", answer.status.error(), answer.err);
  return DecodeSecretList(answer.out);
}

errors::Result<std::vector<Listed>> ListRecords(const Scope* scope) { return ReadListing(util::RunQuery(ListQuery(scope))); }

std::vector<std::string> CreateArgs() { return {"create", "-f", "-"}; }

errors::Result<std::int64_t> CreateRecord(Record record, std::span<const std::int64_t> taken) {
  record.revision = NextRevision(taken);
  for (int attempt = 1;; ++attempt, ++record.revision) {
    auto manifest = EncodeSecret(record);
    if (!manifest) return std::unexpected(manifest.error());
    Ran ran = run(CreateArgs(), *manifest);
    if (ran.status) return record.revision;
    if (!IsAlreadyExists(ran.err) || attempt == kCreateAttempts)
      return kubectlFailure(strfmt::Sprintf("unable to write release record %s", SecretName(record.scope, record.revision)),
                            ran.status.error(), ran.err);
  }
}

std::vector<std::string> DeleteArgs(std::span<const std::string> names) {
  std::vector<std::string> args{"delete", "secret", "-n", std::string(kRecordNamespace), "--ignore-not-found"};
  args.insert(args.end(), names.begin(), names.end());
  return args;
}

errors::Status DeleteRecords(std::span<const std::string> names) {
  if (names.empty()) return {};
  Ran ran = run(DeleteArgs(names), {});
  if (!ran.status) return kubectlFailure("unable to delete release records", ran.status.error(), ran.err);
  return {};
}

std::vector<std::string> DiffArgs() { return {"diff", "-f", "-"}; }

std::vector<DriftAnswer> DiffStreams(std::span<const std::string* const> streams) {
  std::vector<DriftAnswer> answers(streams.size());
  auto unknown = [](const errors::Error& verdict, std::string_view err) {
    return DriftAnswer{Drift::Unknown, kubectlFailure("kubectl diff", verdict, err).error().message};
  };
  for (std::size_t first = 0; first < streams.size(); first += kDiffsAtOnce) {
    const std::size_t end = std::min(streams.size(), first + kDiffsAtOnce);
    // A deque: the commands' standard-error sinks point into errs, which must not move.
    std::deque<process::Command> cmds;
    std::deque<std::string> errs;
    std::vector<process::Command*> started;
    std::vector<std::size_t> startedIndex;
    for (std::size_t i = first; i < end; ++i) {
      process::Command& cmd = cmds.emplace_back(util::newCommand("kubectl", DiffArgs()));
      std::string& err = errs.emplace_back();
      cmd.SetStdin(*streams[i]);
      cmd.SetStdout(process::Output::Discard);
      cmd.SetStderr(process::Output::Pipe, [&err](std::string_view chunk) { err.append(chunk); });
      if (auto st = cmd.Start(); !st) {
        answers[i] = unknown(st.error(), {});
        continue;
      }
      started.push_back(&cmd);
      startedIndex.push_back(i);
    }
    std::vector<process::Transfer> transfers = process::CommunicateAll(started);
    for (std::size_t k = 0; k < started.size(); ++k) {
      const std::size_t i = startedIndex[k];
      const std::string& err = errs[i - first];
      errors::Status waited = started[k]->Wait();
      if (!waited) {
        answers[i] =
            started[k]->ExitCode() == kDiffFoundExit ? DriftAnswer{Drift::Found} : unknown(waited.error(), err);
      } else if (transfers[k].writeError) {
        // A diff of part of the stream would pass for all of it.
        answers[i] = unknown(*transfers[k].writeError, err);
      } else {
        answers[i] = DriftAnswer{Drift::None};
      }
    }
  }
  return answers;
}

}  // namespace release
