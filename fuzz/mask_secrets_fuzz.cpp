// Masks arbitrary bytes as a manifest stream: no input may crash or hang, and a stream that
// the masking accepts must hold no secret value. Besides the masking's own check, the first
// document of what it returns is read again with the configuration's YAML reader, and every
// data and stringData value of a Secret there (or of a Secret among a List's items) must be
// a mask.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmd/template/mask_secrets.h"
#include "yaml/parse.h"

namespace {

// Deep enough for any List of Secrets; the reader bounds the nesting anyway.
constexpr int kMaxItemDepth = 8;
// What a masked stringData value reads as: the mask without its quotes.
constexpr std::string_view kMaskedStringValue = cmd::kMaskedStringData.substr(1, cmd::kMaskedStringData.size() - 2);

const yaml::Node* resolved(const yaml::Node* n) { return n && n->kind == yaml::Kind::Alias ? n->alias : n; }

bool isScalar(const yaml::Node* n, std::string_view value) {
  n = resolved(n);
  return n && n->kind == yaml::Kind::Scalar && n->value == value;
}

// Whether the object, and the Secrets among its items if it is a List, show only masks.
bool masked(const yaml::Node* object, int depth) {
  object = resolved(object);
  if (!object || object->kind != yaml::Kind::Mapping || depth > kMaxItemDepth) return true;
  bool secret = false, list = false;
  for (const yaml::Node* k = object->first; k && k->next; k = k->next->next) {
    if (!isScalar(k, "kind")) continue;
    const yaml::Node* kind = resolved(k->next);
    if (!kind || kind->kind != yaml::Kind::Scalar) continue;
    secret = secret || kind->value == "Secret";
    list = list || kind->value.ends_with("List");
  }
  for (const yaml::Node* k = object->first; k && k->next; k = k->next->next) {
    const yaml::Node* v = resolved(k->next);
    if (!v) continue;
    if (secret && (isScalar(k, "data") || isScalar(k, "stringData")) && v->kind == yaml::Kind::Mapping) {
      for (const yaml::Node* e = v->first; e && e->next; e = e->next->next) {
        if (isScalar(e, "<<")) continue;
        if (!isScalar(e->next, cmd::kMaskedData) && !isScalar(e->next, kMaskedStringValue)) return false;
      }
    }
    if (list && isScalar(k, "items") && v->kind == yaml::Kind::Sequence) {
      for (const yaml::Node* item = v->first; item; item = item->next)
        if (!masked(item, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto out = cmd::MaskSecrets(text);
  if (!out) return 0;
  if (!cmd::CheckMasked(text, *out)) __builtin_trap();
  auto doc = yaml::Parse(*out);
  if (!doc) __builtin_trap();
  if (!masked(doc->root, 0)) __builtin_trap();
  return 0;
}
