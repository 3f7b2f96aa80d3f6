// The steps a command takes around a run, over a listing of records: the scope's revisions,
// its last record (refused when it cannot be read), the record of a new run, and the record
// Secrets that retention removes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/record.h"
#include "release/secret.h"

namespace release {

// The revisions listed for scope, readable or not, in the listing's order.
std::vector<std::int64_t> Revisions(const std::vector<Listed>& listed, const Scope& scope);

// The scope's newest record; with deployedOnly, its newest deployed one (failed runs are
// passed over). None when the scope has no such record. When the record that would answer
// cannot be read, its error ("unable to read release record NAME: ..."): prune and rollback
// must refuse then rather than act on an older one. An unreadable record newer than the
// answer refuses too, since it may be a deployed one.
errors::Result<std::optional<Record>> LastRecord(const std::vector<Listed>& listed, const Scope& scope,
                                                 bool deployedOnly = false);

// What a run's record holds, its revision still unset (CreateRecord numbers it): the
// objects read from stream, the digest of config for the scope, the time now, and for a
// failed run (error not empty) the error's first line and status failed. Fails only when
// the stream is not YAML.
struct RunFacts {
  Scope scope;
  std::string stream;
  std::string configDigest;  // ConfigDigest(config, scope)
  std::string description;   // "apply", "rollback to 3", ...
  std::string toolVersion;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  std::string error;         // empty for a successful run
};
errors::Result<Record> NewRecord(RunFacts facts);

// The names of the scope's record Secrets that keeping the newest keep revisions removes
// (after a write; keep 0 removes none, see RevisionsToDelete).
std::vector<std::string> SecretsToTrim(const std::vector<Listed>& listed, const Scope& scope, int keep);

}  // namespace release
