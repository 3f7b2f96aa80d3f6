// Parses and executes arbitrary template text against fixed data: no input may crash, hang
// or leak; every failure must come back as an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gotemplate/gotemplate.h"
#include "gotemplate/json_value.h"

namespace {

const gotemplate::Value& data() {
  static const gotemplate::Value v = *gotemplate::ValueFromJSON(
      R"({"s":"text","i":7,"f":1.5,"t":true,"n":null,"l":[1,"two"],"m":{"a":1,"b":{"c":"d"}},"e":[]})");
  return v;
}

const gotemplate::FuncMap& funcs() {
  static const gotemplate::FuncMap f = [] {
    using gotemplate::ParamType;
    gotemplate::FuncMap m;
    gotemplate::Define(m, "add", {ParamType::Int(), ParamType::Int()}, false,
                       [](gotemplate::Args a) -> errors::Result<gotemplate::Value> {
                         return gotemplate::Value::Int(static_cast<std::int64_t>(
                             static_cast<std::uint64_t>(a[0].AsInt()) + static_cast<std::uint64_t>(a[1].AsInt())));
                       });
    gotemplate::Define(m, "fail", {ParamType::String()}, true,
                       [](gotemplate::Args a) -> errors::Result<gotemplate::Value> { return errors::Fail(a[0].AsString()); });
    return m;
  }();
  return f;
}

std::size_t count(std::string_view s, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t p = s.find(word); p != std::string_view::npos; p = s.find(word, p + 1)) n++;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Templates may legitimately take exponential time (two self-calls per level, deeply
  // nested ranges); short inputs with at most one template call keep every run bounded.
  if (size > 256) return 0;
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (count(text, "template") + count(text, "block") > 1) return 0;
  gotemplate::Template t("fuzz");
  t.Funcs(funcs());
  if (!t.Parse(text)) return 0;
  std::string out;
  (void)t.Execute(out, data());
  return 0;
}
