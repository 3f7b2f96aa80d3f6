// Records and listings for the module's tests.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "release/secret.h"

namespace release::testing {

inline const Scope kInit{ScopeKind::Init, ""}, kOrg{ScopeKind::Org, ""}, kTest{ScopeKind::Env, "test"},
    kProd{ScopeKind::Env, "prod"}, kGone{ScopeKind::Env, "gone"}, kData{ScopeKind::Datastore, ""};

inline Record MakeRecord(Scope scope, std::int64_t revision, std::string stream = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: zelvan\n") {
  Record r;
  r.scope = std::move(scope);
  r.revision = revision;
  r.time = "2026-12-17T18:42:55Z";
  r.toolVersion = "0.1.0";
  r.description = "apply";
  r.configDigest = Digest("config");
  r.stream = std::move(stream);
  auto objects = ObjectsOf(r.stream);
  if (objects) r.objects = *objects;
  return r;
}

// The Secret manifest of a record, as the JSON object kubectl lists it as.
inline nlohmann::json SecretJson(const Record& r) {
  auto manifest = EncodeSecret(r);
  if (!manifest) throw std::runtime_error(manifest.error().message);
  return nlohmann::json::parse(*manifest);
}

// `kubectl get secrets -o json` of these Secrets.
inline std::string Listing(const std::vector<nlohmann::json>& secrets) {
  nlohmann::json list = {{"apiVersion", "v1"}, {"kind", "List"}, {"items", secrets}, {"metadata", {{"resourceVersion", ""}}}};
  return list.dump();
}

}  // namespace release::testing
