// A strict pull reader of one JSON document (RFC 8259) held in memory.
//
// The caller walks the document value by value: Peek tells the kind of the next value, the
// Read* calls consume scalars, EnterObject/NextMember and EnterArray/NextElement walk
// containers, and Skip passes over a whole value. Everything the reader passes over is
// validated, skipped values included (strings must be UTF-8, escapes and numbers must follow
// the grammar), and Finish checks that nothing but white space follows the top-level value.
// Nesting is limited so that a hostile document gets an error rather than exhausting memory.
//
// Errors read as Go's encoding/json words them, followed by the byte offset where the fault
// was found ("invalid character 'x' after array element at offset 12"); running out of text
// reads "unexpected end of JSON input". The first error sticks: every later call returns it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "strfmt/error.h"

namespace json {

struct Fault;

enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };

// "null", "bool", "number", "string", "array" or "object", as Go names the JSON types.
const char* KindName(Kind kind);

inline constexpr std::size_t kDefaultMaxDepth = 10000;

inline constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";

class Reader {
 public:
  explicit Reader(std::string_view text, std::size_t maxDepth = kDefaultMaxDepth);

  // The kind of the next value, after any white space; consumes nothing.
  errors::Result<Kind> Peek();

  errors::Status ReadNull();
  errors::Result<bool> ReadBool();
  // The number's literal text, checked against the JSON grammar.
  errors::Result<std::string_view> ReadNumber();
  // The unescaped text: a view into the document when the string holds no escape, otherwise
  // into a buffer of the reader that the next ReadString reuses.
  errors::Result<std::string_view> ReadString();

  // Consumes the opening brace; then call NextMember until it returns false.
  errors::Status EnterObject();
  // Moves to the next member of the object entered last: true with its unescaped key (valid
  // until the next NextMember) and the reader at the member's value, which the caller must
  // consume; false once the closing brace has been consumed.
  errors::Result<bool> NextMember(std::string_view& key);

  // Consumes the opening bracket; then call NextElement until it returns false.
  errors::Status EnterArray();
  // True with the reader at the next element, which the caller must consume; false once the
  // closing bracket has been consumed.
  errors::Result<bool> NextElement();

  // Passes over the next value, whatever it holds, validating it.
  errors::Status Skip();

  // Succeeds when only white space is left after the top-level value.
  errors::Status Finish();

  // Where the reader stands; after an error, where the fault was found.
  std::size_t Offset() const { return static_cast<std::size_t>(pos_ - begin_); }

 private:
  std::unexpected<errors::Error> fail(const char* at, std::string_view what);
  std::unexpected<errors::Error> invalid(const char* at, std::string_view context);
  std::unexpected<errors::Error> end();
  std::unexpected<errors::Error> failed() const { return std::unexpected(error_); }
  std::unexpected<errors::Error> report(const Fault& fault);
  errors::Status expect(Kind kind);
  // Consumes the opening brace or bracket of a container of this kind.
  errors::Status enter(Kind kind);

  const char* begin_;
  const char* pos_;
  const char* end_;
  std::size_t depth_ = 0;
  std::size_t maxDepth_;
  bool fresh_ = false;  // a container was just entered: no separator before its first entry
  bool failed_ = false;
  errors::Error error_;
  std::string text_;  // unescaped string values
  std::string key_;   // unescaped keys
  std::string stack_;  // the open containers of Skip
};

// Reads a whole document that should be one object, calling member(key) with the reader at
// each member's value; member must consume it and returns a Status. Null reads as an object
// without members; any other value is checked and passed over, so the caller can word the
// wrong kind after a syntax fault anywhere in the text has had its say. Returns the kind of
// the top-level value.
template <class Member>
errors::Result<Kind> ReadObject(Reader& r, Member&& member) {
  auto top = r.Peek();
  if (!top) return top;
  if (*top == Kind::Object) {
    if (auto st = r.EnterObject(); !st) return std::unexpected(st.error());
    std::string_view key;
    for (;;) {
      auto more = r.NextMember(key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (auto st = member(key); !st) return std::unexpected(st.error());
    }
  } else if (auto st = r.Skip(); !st) {
    return std::unexpected(st.error());
  }
  if (auto st = r.Finish(); !st) return std::unexpected(st.error());
  return *top;
}

}  // namespace json
