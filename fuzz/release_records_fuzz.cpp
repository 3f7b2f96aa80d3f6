// Feeds arbitrary bytes to the readers of release records, which come from the cluster where
// anyone who may write a Secret in the records' namespace can plant one: the listing decoder
// and the object list of a stream must return a result or an error, never crash, hang or read
// outside the text. A record that decodes must encode again and decode to the same record,
// and what the table and YAML show of it must hold no raw control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "release/record.h"
#include "release/secret.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool hasControl(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

bool same(const release::Record& a, const release::Record& b) {
  return a.scope == b.scope && a.revision == b.revision && a.status == b.status && a.time == b.time &&
         a.toolVersion == b.toolVersion && a.description == b.description && a.configDigest == b.configDigest &&
         a.objects == b.objects && a.error == b.error && a.stream == b.stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)release::ObjectsOf(text);
  auto listed = release::DecodeSecretList(text);
  if (!listed) return 0;
  for (const release::Listed& l : *listed) {
    (void)release::OfScope(*listed, l.annotated.value_or(release::Scope{}));
    if (!l.record) continue;
    const release::Record& r = *l.record;
    for (std::string_view shown : {r.description, r.error, r.toolVersion, r.time, r.scope.name}) {
      check(!hasControl(release::DisplayText(shown)));
      check(!hasControl(release::QuoteData(shown)));
    }
    check(!hasControl(release::DisplayText(release::Describe(r.scope))));
    (void)release::ObjectsOf(r.stream);
    auto again = release::EncodeSecret(r);
    if (!again) continue;  // too large for a Secret once re-compressed
    auto back = release::DecodeSecretList("{\"items\":[" + *again + "]}");
    check(back && back->size() == 1 && (*back)[0].record && same((*back)[0].record.value(), r));
  }
  return 0;
}
