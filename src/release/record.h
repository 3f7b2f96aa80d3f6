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

}  // namespace release
