// Template functions that read configuration values: number parsing, base64 decoding, key
// trimming, case mapping, the version rule and percent-encoding. Besides not crashing, the
// decoders must invert the encoders and case mapping must give valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gotemplate/strconv.h"
#include "strfmt/strfmt.h"
#include "tmpl/text.h"
#include "tmpl/tmpl_functions.h"

namespace {

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    strfmt::Rune r = strfmt::DecodeRune(s, i);
    if (r.rune == 0xFFFD && r.width == 1) return false;
    i += r.width;
  }
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const std::string_view a = in.substr(0, cut), b = in.substr(cut);

  (void)gotemplate::ParseFloat(in, 32);
  (void)tmpl::validateTLSProtocols(a, b);
  (void)tmpl::istioTLSProtocolVersion(in);
  (void)tmpl::validateInstanceID(in);
  (void)tmpl::validateVersion(in);
  (void)tmpl::indexOf(a, b);

  check(tmpl::Base64Decode(tmpl::Base64Encode(in)) == std::string(in));
  if (auto decoded = tmpl::Base64Decode(in)) check(decoded->size() <= in.size());

  (void)tmpl::validateEncryptionKey(in, "fuzz");

  std::string_view trimmed = strfmt::TrimSpace(in);
  check(trimmed.size() <= in.size());
  check(validUTF8(tmpl::ToUpper(in)));
  check(validUTF8(tmpl::ToLower(in)));
  (void)tmpl::normalizeHostAlias(in);
  (void)tmpl::hyphenToUnderscoreUpper(in);

  std::string escaped = tmpl::PathEscape(in);
  check(escaped.find_first_of("/?,; ") == std::string::npos);
  return 0;
}
