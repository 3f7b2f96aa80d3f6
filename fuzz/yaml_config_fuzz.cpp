// Decodes arbitrary bytes as a configuration file, then merges the result over a fixed
// record and validates it: no input may crash, hang or leak, whatever it decodes to.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "util/config/config.h"
#include "util/config/load.h"
#include "util/config/merge.h"
#include "yaml/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  util::Config overrides;
  auto decoded = yaml::Unmarshal(text, overrides);
  if (!decoded) {
    // Every failure is one message in the reader's own form.
    if (!decoded.error().message.starts_with("yaml: ")) __builtin_trap();
    return 0;
  }
  util::Config merged;
  merged.Namespace = "prod";
  merged.Environments.resize(2);
  util::MergeConfig(merged, std::move(overrides));
  (void)util::validate(merged);
  return 0;
}
