#include "util/kubectl/ahead.h"

#include <algorithm>

#include "util/kubectl/kubectl.h"

namespace util {
namespace {

// The holders alive now, innermost last.
std::vector<QueriesAhead*>& holders() {
  static std::vector<QueriesAhead*> all;
  return all;
}

void collect(process::Command& cmd, QueryOutput& output, bool combined) {
  cmd.SetStdout(process::Output::Pipe, [&output](std::string_view chunk) { output.out.append(chunk); });
  if (combined) {
    cmd.SetStderr(process::Output::Stdout);
  } else {
    cmd.SetStderr(process::Output::Pipe, [&output](std::string_view chunk) { output.err.append(chunk); });
  }
}

}  // namespace

QueryOutput runQuery(const Query& query) {
  QueryOutput output;
  for (auto it = holders().rbegin(); it != holders().rend(); ++it)
    if ((*it)->Take(query, output)) return output;
  process::Command cmd = newCommand("kubectl", query.args);
  collect(cmd, output, query.combined);
  output.status = cmd.Run();
  return output;
}

QueriesAhead::QueriesAhead(const std::vector<Query>& queries) {
  runs_.reserve(queries.size());  // the runs' sinks point into them
  for (const Query& q : queries) {
    Run& run = runs_.emplace_back(Run{q, newCommand("kubectl", q.args), {}, false});
    collect(run.cmd, run.output, q.combined);
    // A run that cannot start answers with the reason, as it would have when asked later.
    run.output.status = run.cmd.Start();
  }
  holders().push_back(this);
}

QueriesAhead::~QueriesAhead() {
  std::erase(holders(), this);
  for (Run& run : runs_)
    if (!run.taken) run.cmd.Kill();
  // The commands' destructors reap what is left.
}

bool QueriesAhead::Take(const Query& query, QueryOutput& output) {
  auto it = std::find_if(runs_.begin(), runs_.end(), [&](const Run& r) { return !r.taken && r.query == query; });
  if (it == runs_.end()) return false;
  finish();
  it->taken = true;
  output = std::move(it->output);
  return true;
}

void QueriesAhead::finish() {
  if (finished_) return;
  finished_ = true;
  std::vector<process::Command*> started;
  for (Run& run : runs_)
    if (run.output.status) started.push_back(&run.cmd);
  (void)process::CommunicateAll(started);
  for (Run& run : runs_)
    if (run.output.status) run.output.status = run.cmd.Wait();
}

}  // namespace util
