// The quick key-file reader must read whatever it accepts exactly as the general JSON reader
// does (the loader falls back to the latter for everything else): any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tmpl/key_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string type, key;
  const tmpl::KeyTextField fields[] = {{"type", &type}, {"private_key", &key}};
  if (!tmpl::ReadKeyTextFields(text, fields)) return 0;

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    std::abort();  // accepted text that the general reader refuses
  }
  if (!doc.is_object()) std::abort();
  for (auto [name, got] : {std::pair{"type", &type}, std::pair{"private_key", &key}}) {
    auto it = doc.find(name);
    std::string want;
    if (it != doc.end() && !it->is_null()) {
      if (!it->is_string()) std::abort();
      want = it->get<std::string>();
    }
    if (want != *got) std::abort();
  }
  return 0;
}
