// Records as Secrets: the manifest that creates one, and the records read back from
// `kubectl get secrets -o json`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/record.h"
#include "strfmt/error.h"

namespace release {

inline constexpr std::string_view kRecordNamespace = "zelvan-system";
inline constexpr std::string_view kSecretType = "zelvanctl.io/release-record";
inline constexpr std::string_view kManagedByLabel = "app.kubernetes.io/managed-by";
inline constexpr std::string_view kManagedBy = "zelvanctl";
inline constexpr std::string_view kScopeLabel = "zelvanctl.io/scope";
inline constexpr std::string_view kRevisionLabel = "zelvanctl.io/revision";
inline constexpr std::string_view kStatusLabel = "zelvanctl.io/status";
inline constexpr std::string_view kFormatLabel = "zelvanctl.io/record-format";
// The exact scope, which the id in the label may only abbreviate.
inline constexpr std::string_view kScopeKindAnnotation = "zelvanctl.io/scope-kind";
inline constexpr std::string_view kScopeNameAnnotation = "zelvanctl.io/scope-name";
// The Secret's data keys: the record's fields as JSON, and the zlib-compressed stream.
inline constexpr std::string_view kRecordKey = "record";
inline constexpr std::string_view kStreamKey = "stream";

// The layout of the record this tool writes and the newest it reads. A record of a later
// format is refused, never guessed at.
inline constexpr std::int64_t kRecordFormat = 1;

// The highest revision a record may hold: far above any real count, and far enough below the
// end of int64 that the numbers after it, tried one by one on conflicts, still fit. A label
// above it reads as no number, so that a planted one cannot push the next revision past the
// end.
inline constexpr std::int64_t kMaxRevision = std::int64_t{1} << 53;

// What a Secret's data may hold in all (the API server refuses more).
inline constexpr std::size_t kMaxSecretData = std::size_t{1} << 20;

// "zelvanctl.<scope id>.v<revision>".
std::string SecretName(const Scope& scope, std::int64_t revision);

// The label selector of every record (`app.kubernetes.io/managed-by=zelvanctl`) and of one
// scope's records (that and `zelvanctl.io/scope=<id>`).
std::string AllRecordsSelector();
std::string ScopeSelector(const Scope& scope);

// The Secret holding record, as a JSON manifest for `kubectl create -f -`. Fails when its
// data would not fit a Secret: "release record of env test is 1234567 bytes, more than the
// 1048576 a Secret holds; no record is written" (records are not split: a record is read
// whole or not at all, and one Secret per revision keeps creating it a single act).
errors::Result<std::string> EncodeSecret(const Record& record);

// One record Secret of a listing. The name, id and revision come from the Secret's metadata,
// so a record whose data cannot be read still counts for the next revision number and for
// retention; record holds the error ("unable to read release record NAME: ...") when it
// cannot be read, or was written in a later format.
struct Listed {
  std::string secretName;
  std::string scopeId;         // the scope label
  std::int64_t revision = 0;   // the revision label; 0 when it is not a number from 1 to kMaxRevision
  std::optional<Scope> annotated;  // the scope its annotations name, when they name one
  errors::Result<Record> record;
};

// The records of a `kubectl get secrets -o json` listing, in its order. Fails only when the
// listing itself is not the JSON of a list ("unable to read the release records: json: ...").
errors::Result<std::vector<Listed>> DecodeSecretList(std::string_view json);

// The entries of listed that belong to scope: its id, and, once readable, its exact scope
// (two names may in principle share an encoded id; the annotation tells them apart).
std::vector<const Listed*> OfScope(const std::vector<Listed>& listed, const Scope& scope);

}  // namespace release
