// Read-only kubectl runs started ahead of the steps that read them.
#pragma once

#include <string>
#include <vector>

#include "process/process.h"
#include "strfmt/error.h"

namespace util {

// A read-only kubectl run: its arguments, and whether its standard error is read together
// with its standard output (otherwise it is echoed to the program's standard error).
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

// Runs a query now, or takes the answer of the same query started ahead. kubectl's standard
// error is not echoed here: the caller echoes it where the run stands in its steps.
QueryOutput runQuery(const Query& query);

// Queries started together on construction and drained by one poll loop when the first of
// them is read. While a holder lives, runQuery takes each of its answers once, so a command
// asks its independent questions at once and still reads each answer, and echoes kubectl's
// words, at the step where it stood when the questions were asked one after another. Runs
// that no step read are killed and reaped when the holder ends, their output dropped.
class QueriesAhead {
 public:
  explicit QueriesAhead(const std::vector<Query>& queries);
  QueriesAhead(const QueriesAhead&) = delete;
  QueriesAhead& operator=(const QueriesAhead&) = delete;
  ~QueriesAhead();

  // The answer of a query started here and not read yet, or false.
  bool Take(const Query& query, QueryOutput& output);

 private:
  struct Run {
    Query query;
    process::Command cmd;
    QueryOutput output;
    bool taken = false;
  };
  // Drains and awaits every started run.
  void finish();

  std::vector<Run> runs_;
  bool finished_ = false;
};

}  // namespace util
