// A quick reader for the common shape of a key file: a JSON object whose interesting members
// are plain texts. Every load of a key went through a full document parse into a tree, which
// cost more than all the rest of a render with many environments; this one walks the text with
// the pull reader of lib/json and keeps only the texts asked for.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tmpl {

// One top-level member to read: its exact key and where its text goes.
struct KeyTextField {
  std::string_view key;
  std::string* target;
};

// Fills the targets from text when it is a JSON object that this reader is certain to read
// exactly as the general JSON reader would: texts of printable ASCII with the short escapes,
// plain numbers, literals, nested lists and objects. A member that repeats sets its target
// again (the last wins); a null member clears it. Returns false, leaving the targets in an
// unspecified state, for anything else (a syntax error, a \u escape, a byte above 0x7f, an
// exponent or a long number, deep nesting, a wanted member that is neither text nor null, a
// document that is not an object): the caller then reads the text with the general reader,
// which also words the errors.
bool ReadKeyTextFields(std::string_view text, std::span<const KeyTextField> fields);

}  // namespace tmpl
