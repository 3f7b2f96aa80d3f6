// Flags and flag sets: definitions, the parser of one command's argument words, and
// the "Flags:" listing of help texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace cli {

enum class FlagType { Text, Bool };

struct Flag {
  std::string name;
  std::string shorthand;  // empty or one byte
  FlagType type = FlagType::Text;
  std::string defValue;  // as text: "false" for booleans
  std::string usage;
  bool hidden = false;
  bool changed = false;
  // A repeatable text flag keeps every value given, in order (`texts`); `text` is the last.
  bool repeatable = false;

  // The current value.
  std::string text;
  std::vector<std::string> texts;
  bool boolean = false;

  // "string" or "bool".
  std::string_view TypeName() const;
  // Sets the value from a word; on failure the message names the value and the flag.
  errors::Status Set(std::string_view value);
};

// An ordered, non-owning collection of flags; a name or shorthand appears at most once.
class FlagSet {
 public:
  // Adds f unless a flag of that name is present; false when skipped. A shorthand that
  // is already taken is dropped from the look-up table, never reassigned.
  bool Add(Flag* f);
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char c) const;
  const std::vector<Flag*>& InOrder() const { return flags_; }
  std::vector<Flag*> Sorted() const;
  bool HasVisible() const;

  // Parses words: flags are set, other words are returned as positional arguments in
  // order; "--" ends flag parsing. The error is the parser's message.
  errors::Result<std::vector<std::string>> Parse(const std::vector<std::string>& words);

  // Whether a long or short flag of this set takes no separate value word (booleans).
  bool LongIsBool(std::string_view name) const;
  bool ShortIsBool(std::string_view rest) const;

  // The aligned "  -f, --name type   usage (default ...)" lines, hidden flags left out,
  // sorted by name, trailing white space removed.
  std::string Usages() const;

 private:
  errors::Status parseLong(std::string_view word, std::vector<std::string>::const_iterator& next,
                   std::vector<std::string>::const_iterator end);
  errors::Status parseShort(std::string_view word, std::vector<std::string>::const_iterator& next,
                    std::vector<std::string>::const_iterator end);

  std::vector<Flag*> flags_;
};

// The word between the first pair of back-quotes of a usage text, and the text without
// those back-quotes; without such a pair, the type name ("" for booleans) and the text.
struct UsageParts {
  std::string valueName;
  std::string usage;
};
UsageParts UnquoteUsage(const Flag& f);

// A byte in Go's single-quoted rune form ('x', '\n', 'ÿ'), as parser messages show it.
std::string QuoteByte(unsigned char c);

}  // namespace cli
