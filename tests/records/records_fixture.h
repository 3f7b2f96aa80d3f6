// What the records tests share: records built as the tool writes them, and the record
// Secrets' listing as the fake kubectl answers `kubectl get secrets`.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "release/secret.h"

namespace records_test {

// The one kubectl run that lists every record.
inline const std::string kListAll = "get secrets -n zelvan-system -l app.kubernetes.io/managed-by=zelvanctl -o json";
inline const release::Scope kTest{release::ScopeKind::Env, "test"};

// A record of stream, as this version of the tool writes it at a fixed time.
inline release::Record StoredRecord(release::Scope scope, std::int64_t revision, std::string stream,
                                    std::string time = "2026-12-17T18:00:00Z", std::string description = "apply") {
  release::Record r;
  r.scope = std::move(scope);
  r.revision = revision;
  r.time = std::move(time);
  r.toolVersion = "0.1.0";
  r.description = std::move(description);
  r.configDigest = release::Digest("c");
  r.objects = release::ObjectsOf(stream).value();
  r.stream = std::move(stream);
  return r;
}

// The Secret that holds r, as kubectl lists it.
inline nlohmann::json SecretOf(const release::Record& r) {
  return nlohmann::json::parse(release::EncodeSecret(r).value());
}

// What `kubectl get -o json` prints for items.
inline std::string ListOf(const std::vector<nlohmann::json>& items) {
  return nlohmann::json({{"apiVersion", "v1"}, {"kind", "List"}, {"items", items}}).dump();
}

}  // namespace records_test
