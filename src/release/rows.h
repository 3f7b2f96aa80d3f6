// What status and history show, as data, and their three forms: an aligned table as kubectl
// prints one, JSON and YAML for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "release/scope.h"
#include "release/secret.h"

namespace release {

// What status says of a scope.
inline constexpr std::string_view kNotInstalled = "not installed";
inline constexpr std::string_view kNotConfigured = "not in configuration";
inline constexpr std::string_view kUnreadable = "unreadable";

// What status --drift says of a scope whose last deployed record was diffed with the cluster.
inline constexpr std::string_view kInSync = "in sync";
inline constexpr std::string_view kDrifted = "drifted";
inline constexpr std::string_view kDriftUnknown = "unknown";

struct StatusRow {
  Scope scope;
  std::string status;  // the last record's ("deployed", "failed"), or one of the texts above
  std::int64_t revision = 0;  // 0 when no record exists
  std::string appliedAt;
  std::string toolVersion;
  std::optional<std::size_t> objects;  // none without a readable record
  std::string note;  // the error of a failed or unreadable record; the command that removes a scope gone
  std::string drift;  // with --drift: one of the texts above; empty for a scope not diffed
};

// One row per scope of configured, in its order, then one per scope recorded but not
// configured, in the listing's order; each row tells of the scope's newest revision.
std::vector<StatusRow> StatusRows(std::span<const Scope> configured, const std::vector<Listed>& listed);
// Whether a scope's last run failed, or its last record cannot be read.
bool AnyFailed(std::span<const StatusRow> rows);
// The record status --drift compares with the cluster: the scope's newest, when it can be
// read and its run succeeded; otherwise null, and the scope is not diffed.
const Record* LastDeployed(const Scope& scope, const std::vector<Listed>& listed);

// The command that removes the objects of a scope no longer configured, for status to show.
std::string RemovalCommand(const Scope& scope);

struct HistoryRow {
  std::int64_t revision = 0;
  std::string status;  // "deployed" for the newest deployed revision, "superseded" for older ones, "failed"
  std::string time;
  std::string toolVersion;
  std::string description;
  std::optional<std::size_t> objects;  // none for a record that cannot be read
  std::string configDigest;
  std::string note;  // a failed run's error, or why the record cannot be read
};

// The scope's revisions, newest first.
std::vector<HistoryRow> HistoryRows(const Scope& scope, const std::vector<Listed>& listed);

enum class Format { Table, Json, Yaml };
// "" (the table), "json" or "yaml", as -o takes them.
errors::Result<Format> ParseFormat(std::string_view text);

// With drift, a DRIFT column in the table and a "drift" field (null for a scope not diffed).
std::string FormatStatus(std::span<const StatusRow> rows, Format format, bool drift = false);
std::string FormatHistory(const Scope& scope, std::span<const HistoryRow> rows, Format format);

}  // namespace release
