#include "tmpl/key_json.h"

#include <algorithm>

#include "json/reader.h"

namespace tmpl {
namespace {

// Nesting beyond this is declined rather than followed: key files are flat.
constexpr std::size_t kMaxDepth = 32;
// Longer numbers could overflow into the general reader's range errors; key files hold none.
constexpr std::size_t kMaxNumberLength = 15;

// Texts whose reading could differ between two readers in the finer points of Unicode: any
// \u escape or byte above 0x7f (a byte-order mark included) is left to the general reader.
bool plainAscii(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return false;
  }
  return text.find("\\u") == std::string_view::npos;
}

// Any value, checked and dropped; numbers must be short and without exponent.
bool skip(json::Reader& r) {
  auto kind = r.Peek();
  if (!kind) return false;
  switch (*kind) {
    case json::Kind::Number: {
      auto n = r.ReadNumber();
      return n && n->size() <= kMaxNumberLength && n->find_first_of("eE") == std::string_view::npos;
    }
    case json::Kind::Object: {
      if (!r.EnterObject()) return false;
      std::string_view key;
      while (true) {
        auto more = r.NextMember(key);
        if (!more) return false;
        if (!*more) return true;
        if (!skip(r)) return false;
      }
    }
    case json::Kind::Array: {
      if (!r.EnterArray()) return false;
      while (true) {
        auto more = r.NextElement();
        if (!more) return false;
        if (!*more) return true;
        if (!skip(r)) return false;
      }
    }
    default:
      return r.Skip().has_value();
  }
}

}  // namespace

bool ReadKeyTextFields(std::string_view text, std::span<const KeyTextField> fields) {
  if (!plainAscii(text)) return false;
  json::Reader r(text, kMaxDepth);
  auto kind = r.Peek();
  if (!kind || *kind != json::Kind::Object || !r.EnterObject()) return false;
  std::string_view key;
  while (true) {
    auto more = r.NextMember(key);
    if (!more) return false;
    if (!*more) break;
    auto wanted = std::find_if(fields.begin(), fields.end(), [&](const KeyTextField& f) { return f.key == key; });
    if (wanted == fields.end()) {
      if (!skip(r)) return false;
      continue;
    }
    auto member = r.Peek();
    if (!member) return false;
    if (*member == json::Kind::Null) {
      if (!r.ReadNull()) return false;
      wanted->target->clear();
    } else if (*member == json::Kind::String) {
      auto value = r.ReadString();
      if (!value) return false;
      wanted->target->assign(*value);
    } else {
      return false;
    }
  }
  return r.Finish().has_value();
}

}  // namespace tmpl
