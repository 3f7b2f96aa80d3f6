#include "util/kubectl/query.h"

#include <cassert>
#include <utility>

#include "util/kubectl/factory.h"

namespace util {
namespace {

void collect(process::Command& cmd, QueryOutput& output, bool combined) {
  cmd.SetStdout(process::Output::Pipe, [&output](std::string_view chunk) { output.out.append(chunk); });
  if (combined) {
    cmd.SetStderr(process::Output::Stdout);
  } else {
    cmd.SetStderr(process::Output::Pipe, [&output](std::string_view chunk) { output.err.append(chunk); });
  }
}

}  // namespace

QueryOutput RunQuery(const Query& query) {
  QueryOutput output;
  process::Command cmd = newCommand("kubectl", query.args);
  collect(cmd, output, query.combined);
  output.status = cmd.Run();
  return output;
}

QueryBatch::Run::Run(const Query& query) : cmd(newCommand("kubectl", query.args)) {}

QueryBatch::~QueryBatch() {
  for (Run& run : runs_)
    if (!run.answered) run.cmd.Kill();
  // The commands' destructors reap what is left.
}

QueryBatch::Ticket QueryBatch::Ask(const Query& query) {
  Run& run = runs_.emplace_back(query);
  collect(run.cmd, run.output, query.combined);
  // A run that cannot start answers with the reason, as it would have when asked later.
  run.output.status = run.cmd.Start();
  run.drained = !run.output.status;
  return Ticket{runs_.size() - 1};
}

QueryOutput QueryBatch::Answer(Ticket ticket) {
  assert(ticket.index < runs_.size() && !runs_[ticket.index].answered);
  Run& run = runs_[ticket.index];
  if (!run.drained) drainStarted();
  run.answered = true;
  return std::move(run.output);
}

void QueryBatch::drainStarted() {
  std::vector<process::Command*> started;
  for (Run& run : runs_)
    if (!run.drained) started.push_back(&run.cmd);
  (void)process::CommunicateAll(started);
  for (Run& run : runs_) {
    if (run.drained) continue;
    run.output.status = run.cmd.Wait();
    run.drained = true;
  }
}

}  // namespace util
