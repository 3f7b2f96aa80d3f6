// Feeds arbitrary bytes to the JSON reader, once read value by value and once skipped whole:
// both must end without a crash, a hang or a read outside the text, and they must agree on
// whether the document is valid and on the error they report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace {

constexpr std::size_t kDepth = 64;  // deep enough for every shape, small enough to stay fast

errors::Status walk(json::Reader& r) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::Kind::Null: return r.ReadNull();
    case json::Kind::Bool: {
      auto b = r.ReadBool();
      if (!b) return std::unexpected(b.error());
      return {};
    }
    case json::Kind::Number: {
      auto n = r.ReadNumber();
      if (!n) return std::unexpected(n.error());
      return {};
    }
    case json::Kind::String: {
      auto s = r.ReadString();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case json::Kind::Array: {
      if (auto st = r.EnterArray(); !st) return st;
      for (;;) {
        auto more = r.NextElement();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto st = walk(r); !st) return st;
      }
    }
    case json::Kind::Object: {
      if (auto st = r.EnterObject(); !st) return st;
      std::string_view key;
      for (;;) {
        auto more = r.NextMember(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // Alternate reading and skipping so that both meet every position.
        if (auto st = key.size() % 2 ? r.Skip() : walk(r); !st) return st;
      }
    }
  }
  return {};
}

std::string outcome(errors::Status st) { return st ? std::string("ok") : st.error().message; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Reader read(text, kDepth);
  errors::Status a = walk(read);
  if (a) a = read.Finish();
  json::Reader skip(text, kDepth);
  errors::Status b = skip.Skip();
  if (b) b = skip.Finish();
  if (outcome(a) != outcome(b)) std::abort();
  return 0;
}
