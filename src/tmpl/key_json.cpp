#include "tmpl/key_json.h"

#include <array>

namespace tmpl {
namespace {

// Nesting beyond this is declined rather than followed: key files are flat.
constexpr int kMaxDepth = 32;
// Longer numbers could overflow into the general reader's range errors; key files hold none.
constexpr std::size_t kMaxNumberLength = 15;

// Bytes that stand for themselves inside a text: printable ASCII but the quote and backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool atEnd() const { return p_ == end_; }
  bool consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A text after its opening quote, decoded into out when out is given.
  bool text(std::string* out) {
    if (out) out->clear();
    while (true) {
      const char* run = p_;
      while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (out) out->append(run, p_);
      if (p_ == end_) return false;
      char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || p_ == end_) return false;  // a control character or a byte above 0x7f
      char decoded;
      switch (*p_++) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        default: return false;  // \u (surrogates, validation) is left to the general reader
      }
      if (out) out->push_back(decoded);
    }
  }

  // Any value, checked and dropped.
  bool skipValue(int depth) {
    if (depth > kMaxDepth) return false;
    skipSpace();
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': ++p_; return text(nullptr);
      case '{': ++p_; return members(depth + 1, {});
      case '[': ++p_; return items(depth + 1);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // An object's members after its opening brace; at the top level the wanted ones are kept.
  bool members(int depth, std::span<const KeyTextField> fields) {
    skipSpace();
    if (consume('}')) return true;
    std::string key;
    while (true) {
      skipSpace();
      if (!consume('"') || !text(&key)) return false;
      skipSpace();
      if (!consume(':')) return false;
      const KeyTextField* wanted = nullptr;
      for (const KeyTextField& f : fields) {
        if (f.key == key) wanted = &f;
      }
      if (wanted) {
        skipSpace();
        if (consume('"')) {
          if (!text(wanted->target)) return false;
        } else if (literal("null")) {
          wanted->target->clear();
        } else {
          return false;
        }
      } else if (!skipValue(depth)) {
        return false;
      }
      skipSpace();
      if (consume('}')) return true;
      if (!consume(',')) return false;
    }
  }

 private:
  bool items(int depth) {
    skipSpace();
    if (consume(']')) return true;
    while (true) {
      if (!skipValue(depth)) return false;
      skipSpace();
      if (consume(']')) return true;
      if (!consume(',')) return false;
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)? and short; exponents are declined.
  bool number() {
    const char* start = p_;
    consume('-');
    if (consume('0')) {
    } else if (p_ != end_ && *p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    if (consume('.')) {
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) return false;
    return static_cast<std::size_t>(p_ - start) <= kMaxNumberLength;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool ReadKeyTextFields(std::string_view text, std::span<const KeyTextField> fields) {
  Reader r(text);
  r.skipSpace();
  if (!r.consume('{') || !r.members(1, fields)) return false;
  r.skipSpace();
  return r.atEnd();
}

}  // namespace tmpl
