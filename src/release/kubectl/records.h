// The kubectl runs that read and write release records. Each builds its argument list from
// the scope alone, so tests and callers can name it before it runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "release/record.h"
#include "release/secret.h"
#include "strfmt/error.h"
#include "util/kubectl/query.h"

namespace release {

// `kubectl get secrets -n zelvan-system -l <selector> -o json`: the records of one scope, or
// of every scope when scope is null. Read-only, so it can be asked early in a batch.
util::Query ListQuery(const Scope* scope);
// The records an answer of ListQuery lists. A failed kubectl run is an error ending with the
// last line kubectl wrote to standard error: "unable to list the release records: exit
// status 1: <line>".
errors::Result<std::vector<Listed>> ReadListing(const util::QueryOutput& answer);
// ListQuery, run at once, and ReadListing.
errors::Result<std::vector<Listed>> ListRecords(const Scope* scope);

// `kubectl create -f -`: created, never replaced, so two writers of one revision cannot both
// succeed.
std::vector<std::string> CreateArgs();
// Creates record's Secret under the next revision after taken (the scope's listed
// revisions); when another writer took that number first (AlreadyExists), tries the next,
// up to kCreateAttempts numbers. Returns the revision written. A record that does not fit a
// Secret, or a create that fails otherwise, is an error for the caller to report as a
// warning: "unable to write release record NAME: <kubectl's last line>".
errors::Result<std::int64_t> CreateRecord(Record record, std::span<const std::int64_t> taken);

// `kubectl delete secret -n zelvan-system --ignore-not-found NAME...`: a record another
// operator trimmed first is no failure.
std::vector<std::string> DeleteArgs(std::span<const std::string> names);
// Deletes these record Secrets in one run (none: no run); kubectl's output is discarded and
// a failure is an error ending with kubectl's last line.
errors::Status DeleteRecords(std::span<const std::string> names);

// `kubectl diff -f -`: the server compares a recorded stream with the live objects.
std::vector<std::string> DiffArgs();
// What one diff of a recorded stream found.
enum class Drift { None, Found, Unknown };
struct DriftAnswer {
  Drift drift = Drift::Unknown;
  // Why the diff could not tell, for Unknown: "kubectl diff: exit status 2: <kubectl's last line>".
  std::string reason;
};
// Runs DiffArgs once per stream, several at a time, and answers in the streams' order. Exit
// status 0 is None, 1 Found; any other end, or a stream kubectl did not read whole, is
// Unknown. kubectl's differences are discarded: the streams hold the values of Secrets.
std::vector<DriftAnswer> DiffStreams(std::span<const std::string* const> streams);

}  // namespace release
