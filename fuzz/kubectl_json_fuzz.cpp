// Feeds arbitrary bytes to the readers of kubectl's JSON listings: they must return a result
// or an error, never crash, hang or read outside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/kubectl/kube_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    util::JsonText json(text);
    auto pods = util::parsePodList(json);
    if (pods) {
      for (const auto& p : *pods) (void)util::jsonQuote(p.Name);
    }
  }
  {
    util::JsonText json(text);
    (void)util::parseItemNames(json);
  }
  {
    util::JsonText json(text);
    (void)util::parseOwnedItemNames(json, "zelvan.orvane.io/v1alpha1", "ZelvanDeployment");
  }
  (void)util::jsonQuote(text);
  return 0;
}
