// A release record: what one run of init, apply or rollback applied to one scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "release/scope.h"
#include "strfmt/error.h"

namespace util {
struct Config;
}

namespace release {

enum class RecordStatus { Deployed, Failed };
// "deployed", "failed".
std::string_view StatusName(RecordStatus status);

// One object of a manifest stream, as kubectl names it.
struct ObjectRef {
  std::string apiVersion;
  std::string kind;
  std::string namespace_;  // empty for cluster-scoped objects and for objects that name none
  std::string name;
  bool operator==(const ObjectRef&) const = default;
};

struct Record {
  Scope scope;
  std::int64_t revision = 0;  // 1, 2, ...
  RecordStatus status = RecordStatus::Deployed;
  std::string time;           // UTC, RFC 3339 ("2026-12-17T18:42:55Z")
  std::string toolVersion;
  std::string description;    // "apply", "rollback to 3", ...
  std::string configDigest;   // "sha256:<hex>" of the scope's effective configuration
  std::vector<ObjectRef> objects;
  std::string error;          // a failed run: its error's first line
  std::string stream;         // the rendered manifest stream, as applied
};

// The objects of a manifest stream, in stream order: each document's apiVersion, kind,
// metadata.namespace and metadata.name. A document without a kind or a name holds no object
// and is passed over; a `...List` document stands for its items (an item without a kind of
// its own takes it from a typed list's name, as a SecretList's items are Secrets, and without
// an apiVersion the list's). Fails when the stream is not YAML.
errors::Result<std::vector<ObjectRef>> ObjectsOf(std::string_view stream);

// "sha256:" and the hex SHA-256 of data.
std::string Digest(std::string_view data);

// The digest of what the configuration holds for a scope: its every value, written in one
// canonical form (each record's keys in their described order, maps sorted), with the
// environments narrowed to the scope's own for an environment scope, so that changing one
// environment changes no other environment's digest. Other scopes take the whole
// configuration: their templates may read any of it.
std::string ConfigDigest(const util::Config& config, const Scope& scope);

// time as RFC 3339 in UTC, to the second.
std::string Rfc3339(std::chrono::system_clock::time_point time);

// The first line of an error message, the way a record keeps it (any line break counts: CR,
// LF, NEL, LS, PS).
std::string FirstLine(std::string_view message);

// Record texts come from the cluster, where anyone who may write a Secret in the records'
// namespace can plant one; shown on a terminal they must not move the cursor, break a line
// or start an escape sequence.
//
// text as a table cell or a message shows it: as it is when every character is printable
// (Go's unicode.IsPrint: no C0 or C1 control, no line or paragraph separator, no bidi
// control), else quoted as %q quotes, with those characters and bytes that are not UTF-8 as
// escapes.
std::string DisplayText(std::string_view text);
// text as a JSON string, which YAML reads alike as a double-quoted scalar, with every
// character of the Basic Multilingual Plane that is not printable as a \u escape: JSON's
// own escapes leave DEL, the C1 controls (NEL and CSI among them), bidi controls and U+FFFE,
// U+FFFF as they are, which a terminal may act on and YAML would not take inside quotes (NEL
// it would even read as a line break).
std::string QuoteData(std::string_view text);

}  // namespace release
