// The lexer: turns template text into items, one state function at a time, each item
// carrying its byte offset and line so that messages can point at it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace gotemplate {

enum class ItemType {
  Error,  // the value is the message
  Bool,
  Char,  // printable ASCII punctuation such as a comma
  CharConstant,
  Comment,
  Complex,
  Assign,
  Declare,
  Eof,
  Field,
  Identifier,
  LeftDelim,
  LeftParen,
  Number,
  Pipe,
  RawString,
  RightDelim,
  RightParen,
  Space,
  String,
  Text,
  Variable,
  Keyword,  // keywords follow this marker
  Block,
  Break,
  Continue,
  Dot,
  Define,
  Else,
  End,
  If,
  Nil,
  Range,
  Template,
  With,
};

struct Item {
  ItemType type = ItemType::Eof;
  std::size_t pos = 0;
  std::string_view val;
  int line = 1;
  std::string error;  // the message of an Error item
  // How the item reads in a parse error: "EOF", <if>, "abc", "abcdefghij"...
  std::string Describe() const;
};

class Lexer {
 public:
  // breakOK and continueOK are false when a function of that name hides the keyword.
  Lexer(std::string_view input, bool breakOK, bool continueOK);
  Item Next();

 private:
  using StateFn = void (Lexer::*)();
  char32_t next();
  char32_t peek();
  void backup();
  void emit(ItemType t);
  void ignore();
  void errorf(std::string msg);
  bool atTerminator();
  bool atRightDelim(bool* trimSpaces);
  bool scanNumber();
  bool accept(std::string_view valid);
  void acceptRun(std::string_view valid);

  void lexText();
  void lexLeftDelim();
  void lexComment();
  void lexRightDelim();
  void lexInsideAction();
  void lexSpace();
  void lexIdentifier();
  void lexField();
  void lexVariable();
  void lexFieldOrVariable(ItemType t);
  void lexChar();
  void lexNumber();
  void lexQuote();
  void lexEscaped(char32_t quote, ItemType type, const char* unterminated);
  void lexRawQuote();

  std::string_view input_;
  bool breakOK_;
  bool continueOK_;
  std::size_t start_ = 0;
  std::size_t pos_ = 0;
  std::size_t width_ = 0;
  int line_ = 1;
  int startLine_ = 1;
  int parenDepth_ = 0;
  StateFn state_;
  std::deque<Item> items_;
};

// Go's unicode.IsLetter || unicode.IsDigit || '_', which is what names are made of.
bool IsAlphaNumeric(char32_t r);
// Appends Go's %#U form of r: "U+0041 'A'".
std::string FormatRuneU(char32_t r, bool sharp);

}  // namespace gotemplate
