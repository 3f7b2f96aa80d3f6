// What pruning deletes: the objects a scope's previous record holds that the new render no
// longer does, and the environment scopes recorded but gone from the configuration.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "release/record.h"
#include "release/scope.h"

namespace release {

// Kinds never pruned: deleting a namespace deletes all it holds, and deleting a CRD every
// object of its kind, whoever made them.
bool NeverPruned(std::string_view kind);

struct PrunePlan {
  std::vector<ObjectRef> remove;       // to delete, in reverse order of the previous stream
  std::vector<ObjectRef> leftInPlace;  // Namespaces and CRDs that would have been removed
};

// The objects of previous that current lacks. An object is the same when its API group (the
// version does not count: a template moving from v1beta1 to v1 still renders the object),
// kind, namespace and name are.
PrunePlan PlanPrune(std::span<const ObjectRef> previous, std::span<const ObjectRef> current);

// The environment scopes of recorded that configured lacks, each once, in recorded's order.
std::vector<Scope> RemovedEnvironments(std::span<const Scope> recorded, std::span<const Scope> configured);

}  // namespace release
