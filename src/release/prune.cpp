#include "release/prune.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace release {
namespace {

std::string_view group(std::string_view apiVersion) {
  std::size_t slash = apiVersion.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : apiVersion.substr(0, slash);
}

using Identity = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
Identity identity(const ObjectRef& o) { return {group(o.apiVersion), o.kind, o.namespace_, o.name}; }

}  // namespace

bool NeverPruned(std::string_view kind) { return kind == "Namespace" || kind == "CustomResourceDefinition"; }

PrunePlan PlanPrune(std::span<const ObjectRef> previous, std::span<const ObjectRef> current) {
  std::set<Identity> kept;
  for (const ObjectRef& o : current) kept.insert(identity(o));
  PrunePlan plan;
  std::set<Identity> seen;
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    if (kept.contains(identity(*it)) || !seen.insert(identity(*it)).second) continue;
    (NeverPruned(it->kind) ? plan.leftInPlace : plan.remove).push_back(*it);
  }
  return plan;
}

std::vector<Scope> RemovedEnvironments(std::span<const Scope> recorded, std::span<const Scope> configured) {
  std::vector<Scope> out;
  for (const Scope& s : recorded) {
    if (s.kind != ScopeKind::Env) continue;
    if (std::find(configured.begin(), configured.end(), s) != configured.end()) continue;
    if (std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace release
