// Feeds arbitrary bytes to the readers of kubectl's JSON listings: they must return a result
// or an error, never crash, hang or read outside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/writer.h"
#include "util/kubectl/kube_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pods = util::parsePodList(text);
  if (pods) {
    for (const auto& p : *pods) (void)json::Quote(p.Name);
  }
  (void)util::parseItemNames(text);
  (void)util::parseOwnedItemNames(text, "zelvan.orvane.io/v1alpha1", "ZelvanDeployment");
  (void)json::Quote(text);
  return 0;
}
