#include "json/reader.h"

// The vector scans need SSE2, which every x86-64 has; elsewhere, or with ZELVAN_JSON_SCALAR
// defined (to check the portable path on x86-64), the byte loops do the same work.
#if defined(__SSE2__) && !defined(ZELVAN_JSON_SCALAR)
#define JSON_SSE2 1
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "strfmt/strfmt.h"

namespace json {

// Where and why a scan stopped. The message is composed only when the fault is reported, so
// the scanners stay small and free of allocation.
struct Fault {
  enum Type { None, End, Char, Text, Literal };
  Type type = None;
  const char* at = nullptr;
  const char* what = nullptr;  // the context of a Char, the message of a Text, the word of a Literal
  char expecting = 0;          // the byte a Literal needed

  const char* end(const char* p) {
    type = End;
    at = p;
    return nullptr;
  }
  const char* chr(const char* p, const char* context) {
    type = Char;
    at = p;
    what = context;
    return nullptr;
  }
  const char* text(const char* p, const char* message) {
    type = Text;
    at = p;
    what = message;
    return nullptr;
  }
  const char* literal(const char* p, const char* word, char want) {
    type = Literal;
    at = p;
    what = word;
    expecting = want;
    return nullptr;
  }
};

namespace {

// A byte as Go's scanner quotes it in its messages: the rune of the same value, single-quoted.
std::string quoteChar(char c) { return strfmt::QuoteRune(static_cast<unsigned char>(c)); }

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline bool isHex(char c) {
  return isDigit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 6;
}

inline unsigned hexValue(char c) {
  return isDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

#ifdef JSON_SSE2
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Runs of spaces are the indentation of pretty-printed listings, often a third of their bytes.
inline const char* skipSpaces(const char* p, const char* e) {
#ifdef JSON_SSE2
  const __m128i space = _mm_set1_epi8(' ');
  while (e - p >= 16) {
    unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), space))) ^ 0xFFFFu;
    if (other) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < e && *p == ' ') ++p;
  return p;
}

inline const char* skipWhite(const char* p, const char* e) {
  while (p < e) {
    char c = *p;
    if (c == ' ') {
      p = skipSpaces(p + 1, e);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      ++p;
    } else {
      break;
    }
  }
  return p;
}

// The first byte at or after p that ends a plain run of string text: a quote, a backslash, a
// control character or the start of a multi-byte sequence, whose UTF-8 is then checked.
inline const char* findStop(const char* p, const char* e) {
#ifdef JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed bytes: below 0x20 as well as 0x80 and above compare less than 0x20.
  const __m128i low = _mm_set1_epi8(0x20);
  while (e - p >= 16) {
    __m128i v = load16(p);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_cmplt_epi8(v, low));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < e) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return e;
}

// Checks the UTF-8 sequence that starts at p (a byte of 0x80 or more) and returns the
// position after it. Overlong forms, surrogates and code points past U+10FFFF are refused.
const char* checkUtf8(const char* p, const char* e, Fault& f) {
  unsigned char c = static_cast<unsigned char>(*p);
  int more;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c == 0xE0) {
    more = 2;
    lo = 0xA0;
  } else if (c == 0xED) {
    more = 2;
    hi = 0x9F;
  } else if (c >= 0xE1 && c <= 0xEF) {
    more = 2;
  } else if (c == 0xF0) {
    more = 3;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    more = 3;
  } else if (c == 0xF4) {
    more = 3;
    hi = 0x8F;
  } else {
    return f.text(p, "invalid UTF-8 in string");
  }
  for (int i = 1; i <= more; ++i) {
    if (p + i == e) return f.end(e);
    unsigned char b = static_cast<unsigned char>(p[i]);
    if (b < lo || b > hi) return f.text(p, "invalid UTF-8 in string");
    lo = 0x80;
    hi = 0xBF;
  }
  return p + more + 1;
}

// Reads the four hex digits after "\u".
const char* readHex4(const char* p, const char* e, unsigned& value, Fault& f) {
  value = 0;
  for (int i = 0; i < 4; ++i, ++p) {
    if (p == e) return f.end(e);
    if (!isHex(*p)) return f.chr(p, "in \\u hexadecimal character escape");
    value = value << 4 | hexValue(*p);
  }
  return p;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  char buf[4];
  std::size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | cp >> 6);
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | cp >> 12);
    buf[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | cp >> 18);
    buf[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

// Reads the escape at p (a backslash), appending what it stands for when Decode.
// A \u escape of a surrogate must be the high half of a pair completed by the next escape:
// a lone half has no UTF-8 form.
template <bool Decode>
const char* readEscape(const char* p, const char* e, std::string* out, Fault& f) {
  const char* start = p++;
  if (p == e) return f.end(e);
  char simple;
  switch (*p) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': {
      unsigned cp;
      p = readHex4(p + 1, e, cp, f);
      if (!p) return nullptr;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return f.text(start, "lone surrogate in string escape");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (p == e || (p[0] == '\\' && p + 1 == e)) return f.end(e);
        if (p[0] != '\\' || p[1] != 'u') return f.text(start, "lone surrogate in string escape");
        unsigned low;
        p = readHex4(p + 2, e, low, f);
        if (!p) return nullptr;
        if (low < 0xDC00 || low > 0xDFFF) return f.text(start, "lone surrogate in string escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      if (Decode) appendUtf8(*out, cp);
      return p;
    }
    default:
      return f.chr(p, "in string escape code");
  }
  if (Decode) *out += simple;
  return p + 1;
}

// Scans string text from p, where `run` (at or before p) starts bytes not yet copied to out,
// up to and past the closing quote. When Decode, out receives the unescaped text.
template <bool Decode>
const char* scanString(const char* run, const char* p, const char* e, std::string* out, Fault& f) {
  for (;;) {
    p = findStop(p, e);
    if (p == e) return f.end(e);
    char c = *p;
    if (c == '"') {
      if (Decode) out->append(run, p);
      return p + 1;
    }
    if (c == '\\') {
      if (Decode) out->append(run, p);
      p = readEscape<Decode>(p, e, out, f);
      if (!p) return nullptr;
      run = p;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return f.chr(p, "in string literal");
    } else {
      p = checkUtf8(p, e, f);
      if (!p) return nullptr;
    }
  }
}

// Skips a string whose opening quote is at p.
inline const char* skipString(const char* p, const char* e, Fault& f) {
  return scanString<false>(p + 1, p + 1, e, nullptr, f);
}

// Checks a number at p (a '-' or a digit) and returns the position after it.
const char* scanNumber(const char* p, const char* e, Fault& f) {
  if (*p == '-') {
    if (++p == e) return f.end(e);
  }
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (++p < e && isDigit(*p)) {
    }
  } else {
    return f.chr(p, "in numeric literal");
  }
  if (p < e && *p == '.') {
    if (++p == e) return f.end(e);
    if (!isDigit(*p)) return f.chr(p, "after decimal point in numeric literal");
    while (++p < e && isDigit(*p)) {
    }
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    if (++p == e) return f.end(e);
    if (*p == '+' || *p == '-') {
      if (++p == e) return f.end(e);
    }
    if (!isDigit(*p)) return f.chr(p, "in exponent of numeric literal");
    while (++p < e && isDigit(*p)) {
    }
  }
  return p;
}

// Checks the literal `word` (true, false or null) whose first byte is at p.
const char* scanLiteral(const char* p, const char* e, const char* word, Fault& f) {
  std::size_t n = std::strlen(word);
  if (static_cast<std::size_t>(e - p) >= n && std::memcmp(p, word, n) == 0) return p + n;
  for (std::size_t i = 1; i < n; ++i) {
    if (p + i == e) return f.end(e);
    if (p[i] != word[i]) return f.literal(p + i, word, word[i]);
  }
  return p + n;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

Reader::Reader(std::string_view text, std::size_t maxDepth)
    : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}

std::unexpected<errors::Error> Reader::fail(const char* at, std::string_view what) {
  pos_ = at;
  failed_ = true;
  error_ = errors::Error{strfmt::Sprintf("%s at offset %d", what, Offset())};
  return failed();
}

std::unexpected<errors::Error> Reader::invalid(const char* at, std::string_view context) {
  return fail(at, strfmt::Sprintf("invalid character %s %s", quoteChar(*at), context));
}

std::unexpected<errors::Error> Reader::end() {
  pos_ = end_;
  failed_ = true;
  error_ = errors::Error{std::string(kUnexpectedEnd)};
  return failed();
}

// The scanners' faults become errors here, where the reader's offset is known.
std::unexpected<errors::Error> Reader::report(const Fault& f) {
  switch (f.type) {
    case Fault::End: return end();
    case Fault::Char: return invalid(f.at, f.what);
    case Fault::Text: return fail(f.at, f.what);
    default:
      return fail(f.at, strfmt::Sprintf("invalid character %s in literal %s (expecting %s)", quoteChar(*f.at), f.what,
                                        quoteChar(f.expecting)));
  }
}

errors::Status Reader::expect(Kind kind) {
  auto k = Peek();
  if (!k) return std::unexpected(k.error());
  if (*k != kind) return fail(pos_, strfmt::Sprintf("expected %s, found %s", KindName(kind), KindName(*k)));
  return {};
}

errors::Result<Kind> Reader::Peek() {
  if (failed_) return failed();
  pos_ = skipWhite(pos_, end_);
  if (pos_ == end_) return end();
  switch (*pos_) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Kind::Number;
    default: return invalid(pos_, "looking for beginning of value");
  }
}

errors::Status Reader::ReadNull() {
  if (auto ok = expect(Kind::Null); !ok) return std::unexpected(ok.error());
  Fault f;
  const char* p = scanLiteral(pos_, end_, "null", f);
  if (!p) return report(f);
  pos_ = p;
  return {};
}

errors::Result<bool> Reader::ReadBool() {
  if (auto ok = expect(Kind::Bool); !ok) return std::unexpected(ok.error());
  Fault f;
  bool value = *pos_ == 't';
  const char* p = scanLiteral(pos_, end_, value ? "true" : "false", f);
  if (!p) return report(f);
  pos_ = p;
  return value;
}

errors::Result<std::string_view> Reader::ReadNumber() {
  if (auto ok = expect(Kind::Number); !ok) return std::unexpected(ok.error());
  Fault f;
  const char* p = scanNumber(pos_, end_, f);
  if (!p) return report(f);
  std::string_view text(pos_, static_cast<std::size_t>(p - pos_));
  pos_ = p;
  return text;
}

errors::Result<std::string_view> Reader::ReadString() {
  if (auto ok = expect(Kind::String); !ok) return std::unexpected(ok.error());
  Fault f;
  const char* start = pos_ + 1;
  const char* p = start;
  // Most strings hold no escape and are handed out as they stand in the document.
  for (;;) {
    p = findStop(p, end_);
    if (p == end_) return end();
    if (*p == '"') {
      pos_ = p + 1;
      return std::string_view(start, static_cast<std::size_t>(p - start));
    }
    if (*p == '\\') break;
    if (static_cast<unsigned char>(*p) < 0x20) return invalid(p, "in string literal");
    p = checkUtf8(p, end_, f);
    if (!p) return report(f);
  }
  text_.assign(start, p);
  p = scanString<true>(p, p, end_, &text_, f);
  if (!p) return report(f);
  pos_ = p;
  return std::string_view(text_);
}

errors::Status Reader::EnterObject() { return enter(Kind::Object); }

errors::Result<bool> Reader::NextMember(std::string_view& key) {
  if (failed_) return failed();
  const char* p = skipWhite(pos_, end_);
  if (p == end_) return end();
  if (fresh_) {
    fresh_ = false;
    if (*p != '}' && *p != '"') return invalid(p, "looking for beginning of object key string");
  } else if (*p == ',') {
    p = skipWhite(p + 1, end_);
    if (p == end_) return end();
    if (*p != '"') return invalid(p, "looking for beginning of object key string");
  } else if (*p != '}') {
    return invalid(p, "after object key:value pair");
  }
  if (*p == '}') {
    pos_ = p + 1;
    --depth_;
    return false;
  }
  Fault f;
  const char* start = p + 1;
  const char* q = findStop(start, end_);
  if (q != end_ && *q == '"') {
    key = std::string_view(start, static_cast<std::size_t>(q - start));
    q = q + 1;
  } else {
    key_.clear();
    q = scanString<true>(start, start, end_, &key_, f);
    if (!q) return report(f);
    key = key_;
  }
  q = skipWhite(q, end_);
  if (q == end_) return end();
  if (*q != ':') return invalid(q, "after object key");
  pos_ = q + 1;
  return true;
}

errors::Status Reader::EnterArray() { return enter(Kind::Array); }

errors::Status Reader::enter(Kind kind) {
  if (auto ok = expect(kind); !ok) return std::unexpected(ok.error());
  if (depth_ >= maxDepth_) return fail(pos_, "exceeded max depth");
  ++depth_;
  ++pos_;
  fresh_ = true;
  return {};
}

errors::Result<bool> Reader::NextElement() {
  if (failed_) return failed();
  const char* p = skipWhite(pos_, end_);
  if (p == end_) return end();
  if (*p == ']') {
    fresh_ = false;
    pos_ = p + 1;
    --depth_;
    return false;
  }
  if (fresh_) {
    fresh_ = false;
    pos_ = p;
    return true;
  }
  if (*p != ',') return invalid(p, "after array element");
  pos_ = p + 1;
  return true;
}

// One loop over the whole value, with the open containers on a stack of '{' and '[' bytes
// rather than the call stack, so that depth costs memory the limit bounds, never stack.
errors::Status Reader::Skip() {
  if (failed_) return failed();
  const char* p = pos_;
  const char* const e = end_;
  Fault f;
  stack_.clear();

value:
  p = skipWhite(p, e);
  if (p == e) return end();
  switch (*p) {
    case '{':
    case '[': {
      const char open = *p;
      if (depth_ + stack_.size() >= maxDepth_) return fail(p, "exceeded max depth");
      stack_.push_back(open);
      p = skipWhite(p + 1, e);
      if (p == e) return end();
      if (*p == (open == '{' ? '}' : ']')) goto closing;
      if (open == '[') goto value;
      if (*p != '"') return invalid(p, "looking for beginning of object key string");
      goto key;
    }
    case '"':
      p = skipString(p, e, f);
      break;
    case 't':
      p = scanLiteral(p, e, "true", f);
      break;
    case 'f':
      p = scanLiteral(p, e, "false", f);
      break;
    case 'n':
      p = scanLiteral(p, e, "null", f);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      p = scanNumber(p, e, f);
      break;
    default:
      return invalid(p, "looking for beginning of value");
  }
  if (!p) return report(f);

after:
  if (stack_.empty()) {
    pos_ = p;
    return {};
  }
  p = skipWhite(p, e);
  if (p == e) return end();
  if (stack_.back() == '{') {
    if (*p == ',') {
      p = skipWhite(p + 1, e);
      if (p == e) return end();
      if (*p != '"') return invalid(p, "looking for beginning of object key string");
      goto key;
    }
    if (*p != '}') return invalid(p, "after object key:value pair");
  } else {
    if (*p == ',') {
      ++p;
      goto value;
    }
    if (*p != ']') return invalid(p, "after array element");
  }
closing:  // p at the bracket or brace that ends the innermost container
  ++p;
  stack_.pop_back();
  goto after;

key:
  p = skipString(p, e, f);
  if (!p) return report(f);
  p = skipWhite(p, e);
  if (p == e) return end();
  if (*p != ':') return invalid(p, "after object key");
  ++p;
  goto value;
}

errors::Status Reader::Finish() {
  if (failed_) return failed();
  pos_ = skipWhite(pos_, end_);
  if (pos_ != end_) return invalid(pos_, "after top-level value");
  return {};
}

}  // namespace json
