// Readers of the JSON listings that `kubectl get ... -o json` prints.
//
// Pod listings can be very large (tens of thousands of pods, hundreds of megabytes), so they
// are read on demand: only the members the readiness check looks at are decoded and everything
// else is skipped, which keeps the reader fast and its memory close to the text's own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace util {

struct PodCondition {
  std::string Type;
  std::string Status;
  std::string Reason;
};

// One entry of status.containerStatuses: ready, restartCount and the state, of which at most
// one of waiting, running and terminated is set (the last one given counts).
struct ContainerStatus {
  bool Ready = false;
  std::int64_t RestartCount = 0;
  std::string State;   // "waiting", "running", "terminated", or empty when none is given
  std::string Reason;  // the reason of that state (only waiting and terminated have one)
};

// The members of a Kubernetes Pod that the readiness check reads: metadata.name,
// metadata.namespace, the number of spec.containers, status.phase, status.conditions and
// status.containerStatuses.
struct Pod {
  std::string Name;
  std::string Namespace;
  std::size_t Containers = 0;
  std::string Phase;
  std::vector<PodCondition> Conditions;
  std::vector<ContainerStatus> ContainerStatuses;
};

// Typed reading, as of a PodList: the document must be one object (or null) and nothing else;
// "items" an array of objects; the members read must have the right JSON type or be null.
// Members not read are skipped. Errors read "json: ...".
errors::Result<std::vector<Pod>> parsePodList(std::string_view json);
// The metadata.name of each item of a list, in order (an empty list when there are none).
errors::Result<std::vector<std::string>> parseItemNames(std::string_view json);
// The names of the items that an owner reference with exactly this apiVersion and kind
// points at; an item is listed once per matching reference. The document must be an object
// (or null); every other shape below it is skipped.
errors::Result<std::vector<std::string>> parseOwnedItemNames(std::string_view json, std::string_view apiVersion,
                                                     std::string_view kind);

}  // namespace util
