// Read-only kubectl runs: one asked and answered at once, or several asked together and each
// answered where the caller reads it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "process/process.h"
#include "strfmt/error.h"

namespace util {

// A read-only kubectl run: its arguments, and whether its standard error is read together
// with its standard output (otherwise it is kept apart, for the caller to echo).
struct Query {
  std::vector<std::string> args;
  bool combined = false;
  bool operator==(const Query&) const = default;
};

// What a finished query gave: kubectl's verdict, its standard output (both outputs in the
// order kubectl wrote them, for a combined query) and its standard error.
struct QueryOutput {
  errors::Status status;
  std::string out;
  std::string err;
};

// Runs a query and waits for its answer. kubectl's standard error is not echoed here: the
// caller echoes it where the run stands in its steps.
QueryOutput RunQuery(const Query& query);

// Questions asked at once. Ask starts a run and hands back its ticket; Answer waits for that
// run. The first Answer drains every run still going in one poll loop, so that none of them
// blocks on a full pipe while another is read; a run asked later is drained by the next
// Answer that needs it. Runs whose answers were never read are killed when the batch ends.
class QueryBatch {
 public:
  struct Ticket {
    std::size_t index = 0;
  };

  QueryBatch() = default;
  QueryBatch(QueryBatch&&) = default;
  QueryBatch& operator=(QueryBatch&&) = default;
  QueryBatch(const QueryBatch&) = delete;
  QueryBatch& operator=(const QueryBatch&) = delete;
  ~QueryBatch();

  Ticket Ask(const Query& query);
  // The answer of the run behind ticket; each ticket is answered once.
  QueryOutput Answer(Ticket ticket);

 private:
  struct Run {
    explicit Run(const Query& query);
    process::Command cmd;
    QueryOutput output;
    bool drained = false;
    bool answered = false;
  };
  // Drains and awaits every run that has started and is not drained yet.
  void drainStarted();

  std::deque<Run> runs_;  // a deque: the runs' output sinks point into them
};

}  // namespace util
