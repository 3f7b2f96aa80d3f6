#include "yaml/decode.h"

#include <algorithm>

#include "strfmt/strfmt.h"

namespace yaml {

std::string Located(std::string_view message, std::string_view source) {
  constexpr std::string_view kPrefix = "yaml: ";
  if (source.empty() || !message.starts_with(kPrefix)) return std::string(message);
  return strfmt::Sprintf("%s%s: %s", kPrefix, source, message.substr(kPrefix.size()));
}

}  // namespace yaml

namespace yaml::detail {
namespace {

// Aliases may make up most of a small document, but less and less of a large one: past
// a few hundred thousand decoded nodes, a document that is mostly alias expansion is an
// attack, not a configuration.
constexpr long long kRatioLow = 400000;
constexpr long long kRatioHigh = 4000000;

double allowedAliasRatio(long long decodeCount) {
  if (decodeCount <= kRatioLow) return 0.99;
  if (decodeCount >= kRatioHigh) return 0.10;
  return 0.99 - 0.89 * (static_cast<double>(decodeCount - kRatioLow) / static_cast<double>(kRatioHigh - kRatioLow));
}

}  // namespace

bool DecodeState::count() {
  decodeCount_++;
  if (!activeAliases_.empty()) aliasCount_++;
  if (aliasCount_ > 100 && decodeCount_ > 1000 &&
      static_cast<double>(aliasCount_) / static_cast<double>(decodeCount_) > allowedAliasRatio(decodeCount_)) {
    fail("yaml: document contains excessive aliasing");
    return false;
  }
  return true;
}

bool DecodeState::enterAlias(const Node& alias) {
  if (std::find(activeAliases_.begin(), activeAliases_.end(), alias.alias) != activeAliases_.end()) {
    fail(strfmt::Sprintf("yaml: line %d: anchor '%s' value contains itself", alias.line, alias.value));
    return false;
  }
  activeAliases_.push_back(alias.alias);
  return true;
}

void DecodeState::leaveAlias() { activeAliases_.pop_back(); }

void DecodeState::mismatch(const Node& n, std::string_view tag, const std::string& target) {
  std::string t(n.tag.empty() ? tag : n.tag);
  std::string value;
  if (t != kSeqTag && t != kMapTag) value = " `" + ShortValue(n.value) + "`";
  // A node made up by a program rather than read from a text has no line.
  std::string where = n.line > 0 ? strfmt::Sprintf("line %d", n.line) : "";
  if (!source_.empty()) where = where.empty() ? source_ : strfmt::Sprintf("%s: %s", source_, where);
  if (!where.empty()) where += ": ";
  mismatches_.push_back(strfmt::Sprintf("%scannot unmarshal %s%s into %s", where, ShortTag(t), value, target));
}

void DecodeState::unknownKey(const Node& key, const std::string& name) {
  if (std::find(unknownKeyNodes_.begin(), unknownKeyNodes_.end(), &key) != unknownKeyNodes_.end()) return;
  unknownKeyNodes_.push_back(&key);
  unknownKeys_.push_back({name, key.line});
}

errors::Status DecodeState::result() const {
  if (fatal_) return errors::Fail(*fatal_);
  if (mismatches_.empty()) return {};
  std::string message = "yaml: unmarshal errors:";
  for (const auto& m : mismatches_) {
    message += "\n  ";
    message += m;
  }
  return errors::Fail(std::move(message));
}

bool IsMergeKey(const Node& key) {
  return key.kind == Kind::Scalar && key.value == "<<" && (key.implicit || key.tag == kMergeTag);
}

// Standard base64 with padding; line breaks inside are skipped.
std::optional<std::string> DecodeBinary(std::string_view in) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string clean;
  for (char c : in) {
    if (c != '\n' && c != '\r') clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; k++) {
      char c = clean[i + static_cast<std::size_t>(k)];
      if (c == '=' && i + 4 == clean.size() && k >= 2) {
        v[k] = 0;
        pad++;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                    (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<char>((bits >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xff));
  }
  return out;
}

}  // namespace yaml::detail
