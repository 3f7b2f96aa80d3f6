// Revision numbers: the next one, the ones retention removes, and the conflict a second
// operator's record causes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace release {

// How many revisions of a scope are kept unless the configuration or --history-max says
// otherwise; 0 turns records off.
inline constexpr int kDefaultHistoryMax = 10;
// The largest --history-max taken; beyond it the listings kubectl answers with grow large.
inline constexpr int kMaxHistoryMax = 1000;
// How often a record is created again under the next number after a conflict, before the
// write gives up with a warning (each conflict means another operator wrote just then).
inline constexpr int kCreateAttempts = 5;

// One more than the highest revision listed (revisions that could not be read count too,
// so that a number is never reused); 1 when there is none.
std::int64_t NextRevision(std::span<const std::int64_t> revisions);

// The revisions to delete so that only the newest keep remain, oldest first. keep 0 means
// records are off: nothing is written, so nothing is deleted either (records written before
// stay until a delete of the scope removes them). Revisions that are not positive (labels
// that could not be read) are never chosen.
std::vector<std::int64_t> RevisionsToDelete(std::span<const std::int64_t> revisions, int keep);

// --history-max's text: a whole number from 0 to kMaxHistoryMax.
errors::Result<int> ParseHistoryMax(std::string_view text);

// Whether a failed `kubectl create`'s standard error says the object exists already
// ("Error from server (AlreadyExists): ..."), which for a record means another operator took
// the revision number first: take the next one and create again.
bool IsAlreadyExists(std::string_view kubectlStderr);

}  // namespace release
