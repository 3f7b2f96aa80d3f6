#include "gotemplate/lex.h"

#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

constexpr char32_t kEof = static_cast<char32_t>(-1);
constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr std::size_t kTrimMarkerLen = 2;  // the marker and the blank beside it

bool isSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }
bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && isSpaceByte(s[1]); }
bool hasRightTrimMarker(std::string_view s) { return s.size() >= 2 && isSpaceByte(s[0]) && s[1] == '-'; }

std::size_t rightTrimLength(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && isSpaceByte(s[n - 1])) n--;
  return s.size() - n;
}

std::size_t leftTrimLength(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && isSpaceByte(s[n])) n++;
  return n;
}

int countNewlines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

ItemType keyword(std::string_view w) {
  if (w == ".") return ItemType::Dot;
  if (w == "block") return ItemType::Block;
  if (w == "break") return ItemType::Break;
  if (w == "continue") return ItemType::Continue;
  if (w == "define") return ItemType::Define;
  if (w == "else") return ItemType::Else;
  if (w == "end") return ItemType::End;
  if (w == "if") return ItemType::If;
  if (w == "range") return ItemType::Range;
  if (w == "nil") return ItemType::Nil;
  if (w == "template") return ItemType::Template;
  if (w == "with") return ItemType::With;
  return ItemType::Error;
}

// Go's unicode.IsLetter beyond ASCII, approximated by excluding the blocks of punctuation,
// symbols and spaces that a template could plausibly contain.
bool isNonAsciiLetter(char32_t r) {
  if (r < 0xC0) return r == 0xAA || r == 0xB5 || r == 0xBA;
  if (r == 0xD7 || r == 0xF7) return false;
  if (r >= 0x2000 && r <= 0x2BFF) return false;
  if (r >= 0x3000 && r <= 0x303F) return r == 0x3005 || r == 0x3006;
  if (r >= 0xD800 && r <= 0xF8FF) return false;
  if (r >= 0xFE00 && r <= 0xFE6F) return false;
  if (r >= 0xFF00 && r <= 0xFF20) return r >= 0xFF10 && r <= 0xFF19;
  if (r >= 0xFFF0 && r <= 0xFFFF) return false;
  if (r >= 0x1F000 && r <= 0x1FFFF) return false;
  if (r >= 0xE0000) return false;
  return r <= 0x10FFFF;
}

}  // namespace

bool IsAlphaNumeric(char32_t r) {
  if (r < 0x80) return r == '_' || (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  if (r == kEof) return false;
  return isNonAsciiLetter(r);
}

std::string FormatRuneU(char32_t r, bool sharp) {
  std::string out = strfmt::Sprintf("U+%04X", static_cast<std::uint64_t>(r));
  if (sharp && r <= 0x10FFFF && strfmt::IsPrint(r)) {
    out += " '";
    strfmt::AppendRune(out, r);
    out += "'";
  }
  return out;
}

std::string Item::Describe() const {
  if (type == ItemType::Eof) return "EOF";
  if (type == ItemType::Error) return error;
  if (type > ItemType::Keyword) return "<" + std::string(val) + ">";
  if (val.size() > 10) {
    // Go's %.10q: the first ten runes, quoted.
    std::size_t p = 0;
    for (int i = 0; i < 10 && p < val.size(); i++) p += static_cast<std::size_t>(strfmt::DecodeRune(val, p).width);
    return strfmt::Quote(val.substr(0, p)) + "...";
  }
  return strfmt::Quote(val);
}

Lexer::Lexer(std::string_view input, bool breakOK, bool continueOK)
    : input_(input), breakOK_(breakOK), continueOK_(continueOK), state_(&Lexer::lexText) {}

Item Lexer::Next() {
  while (items_.empty()) {
    if (state_ == nullptr) {
      // After an error or EOF the lexer keeps answering EOF.
      Item it;
      it.type = ItemType::Eof;
      it.pos = pos_;
      it.line = line_;
      return it;
    }
    (this->*state_)();
  }
  Item it = std::move(items_.front());
  items_.pop_front();
  return it;
}

char32_t Lexer::next() {
  if (pos_ >= input_.size()) {
    width_ = 0;
    return kEof;
  }
  auto r = strfmt::DecodeRune(input_, pos_);
  width_ = static_cast<std::size_t>(r.width);
  pos_ += width_;
  if (r.rune == '\n') line_++;
  return r.rune;
}

char32_t Lexer::peek() {
  char32_t r = next();
  backup();
  return r;
}

void Lexer::backup() {
  pos_ -= width_;
  if (width_ == 1 && input_[pos_] == '\n') line_--;
}

void Lexer::emit(ItemType t) {
  Item it;
  it.type = t;
  it.pos = start_;
  it.val = input_.substr(start_, pos_ - start_);
  it.line = startLine_;
  items_.push_back(std::move(it));
  start_ = pos_;
  startLine_ = line_;
}

void Lexer::ignore() {
  line_ += countNewlines(input_.substr(start_, pos_ - start_));
  start_ = pos_;
  startLine_ = line_;
}

void Lexer::errorf(std::string msg) {
  Item it;
  it.type = ItemType::Error;
  it.pos = start_;
  it.val = input_.substr(start_, pos_ - start_);
  it.line = startLine_;
  it.error = std::move(msg);
  items_.push_back(std::move(it));
  state_ = nullptr;
}

bool Lexer::accept(std::string_view valid) {
  char32_t r = next();
  if (r != kEof && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
  backup();
  return false;
}

void Lexer::acceptRun(std::string_view valid) {
  while (accept(valid)) {
  }
}

bool Lexer::atTerminator() {
  char32_t r = peek();
  if (isSpace(r)) return true;
  switch (r) {
    case kEof:
    case '.':
    case ',':
    case '|':
    case ':':
    case ')':
    case '(':
      return true;
  }
  // Only the whole delimiter ends a name: "{{.x}" is a bad character, not a field.
  return input_.substr(pos_).starts_with(kRightDelim);
}

bool Lexer::atRightDelim(bool* trimSpaces) {
  std::string_view rest = input_.substr(pos_);
  if (hasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    *trimSpaces = true;
    return true;
  }
  *trimSpaces = false;
  return rest.starts_with(kRightDelim);
}

void Lexer::lexText() {
  width_ = 0;
  std::size_t x = input_.find(kLeftDelim, pos_);
  if (x != std::string_view::npos) {
    pos_ = x;
    std::size_t trimLength = 0;
    if (hasLeftTrimMarker(input_.substr(pos_ + kLeftDelim.size()))) {
      trimLength = rightTrimLength(input_.substr(start_, pos_ - start_));
    }
    pos_ -= trimLength;
    if (pos_ > start_) {
      line_ += countNewlines(input_.substr(start_, pos_ - start_));
      emit(ItemType::Text);
    }
    pos_ += trimLength;
    ignore();
    state_ = &Lexer::lexLeftDelim;
    return;
  }
  pos_ = input_.size();
  if (pos_ > start_) {
    line_ += countNewlines(input_.substr(start_, pos_ - start_));
    emit(ItemType::Text);
  }
  emit(ItemType::Eof);
  state_ = nullptr;
}

void Lexer::lexLeftDelim() {
  pos_ += kLeftDelim.size();
  bool trimSpace = hasLeftTrimMarker(input_.substr(pos_));
  std::size_t afterMarker = trimSpace ? kTrimMarkerLen : 0;
  if (input_.substr(pos_ + afterMarker).starts_with(kLeftComment)) {
    pos_ += afterMarker;
    ignore();
    state_ = &Lexer::lexComment;
    return;
  }
  emit(ItemType::LeftDelim);
  pos_ += afterMarker;
  ignore();
  parenDepth_ = 0;
  state_ = &Lexer::lexInsideAction;
}

void Lexer::lexComment() {
  pos_ += kLeftComment.size();
  std::size_t x = input_.find(kRightComment, pos_);
  if (x == std::string_view::npos) return errorf("unclosed comment");
  pos_ = x + kRightComment.size();
  bool trimSpace = false;
  if (!atRightDelim(&trimSpace)) return errorf("comment ends before closing delimiter");
  if (trimSpace) pos_ += kTrimMarkerLen;
  pos_ += kRightDelim.size();
  if (trimSpace) pos_ += leftTrimLength(input_.substr(pos_));
  ignore();
  state_ = &Lexer::lexText;
}

void Lexer::lexRightDelim() {
  bool trimSpace = hasRightTrimMarker(input_.substr(pos_));
  if (trimSpace) {
    pos_ += kTrimMarkerLen;
    ignore();
  }
  pos_ += kRightDelim.size();
  emit(ItemType::RightDelim);
  if (trimSpace) {
    pos_ += leftTrimLength(input_.substr(pos_));
    ignore();
  }
  state_ = &Lexer::lexText;
}

void Lexer::lexInsideAction() {
  bool trim = false;
  if (atRightDelim(&trim)) {
    if (parenDepth_ == 0) {
      state_ = &Lexer::lexRightDelim;
      return;
    }
    return errorf("unclosed left paren");
  }
  char32_t r = next();
  if (r == kEof) return errorf("unclosed action");
  if (isSpace(r)) {
    backup();  // the space may belong to " -}}"
    state_ = &Lexer::lexSpace;
    return;
  }
  switch (r) {
    case '=':
      emit(ItemType::Assign);
      return;
    case ':':
      if (next() != '=') return errorf("expected :=");
      emit(ItemType::Declare);
      return;
    case '|':
      emit(ItemType::Pipe);
      return;
    case '"':
      state_ = &Lexer::lexQuote;
      return;
    case '`':
      state_ = &Lexer::lexRawQuote;
      return;
    case '$':
      state_ = &Lexer::lexVariable;
      return;
    case '\'':
      state_ = &Lexer::lexChar;
      return;
    case '(':
      emit(ItemType::LeftParen);
      parenDepth_++;
      return;
    case ')':
      // The parser meets the stray parenthesis before the lexer's complaint about it.
      emit(ItemType::RightParen);
      parenDepth_--;
      if (parenDepth_ < 0) return errorf("unexpected right paren " + FormatRuneU(r, true));
      return;
  }
  if (r == '.') {
    // A dot followed by a non-digit starts a field; otherwise a number such as .5.
    if (pos_ < input_.size()) {
      char c = input_[pos_];
      if (c < '0' || c > '9') {
        state_ = &Lexer::lexField;
        return;
      }
    }
    backup();
    state_ = &Lexer::lexNumber;
    return;
  }
  if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    backup();
    state_ = &Lexer::lexNumber;
    return;
  }
  if (IsAlphaNumeric(r)) {
    backup();
    state_ = &Lexer::lexIdentifier;
    return;
  }
  if (r < 0x80 && r >= 0x20 && r < 0x7F) {
    emit(ItemType::Char);
    return;
  }
  errorf("unrecognized character in action: " + FormatRuneU(r, true));
}

void Lexer::lexSpace() {
  int numSpaces = 0;
  while (isSpace(peek())) {
    next();
    numSpaces++;
  }
  // A blank followed by "-}}" belongs to the closing delimiter.
  std::string_view rest = input_.substr(pos_ - 1);
  if (hasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    backup();
    if (numSpaces == 1) {
      state_ = &Lexer::lexRightDelim;
      return;
    }
  }
  emit(ItemType::Space);
  state_ = &Lexer::lexInsideAction;
}

void Lexer::lexIdentifier() {
  for (;;) {
    char32_t r = next();
    if (IsAlphaNumeric(r)) continue;
    backup();
    std::string_view word = input_.substr(start_, pos_ - start_);
    if (!atTerminator()) return errorf("bad character " + FormatRuneU(r, true));
    ItemType k = keyword(word);
    if (k != ItemType::Error && k != ItemType::Dot) {
      if ((k == ItemType::Break && !breakOK_) || (k == ItemType::Continue && !continueOK_)) {
        emit(ItemType::Identifier);
      } else {
        emit(k);
      }
    } else if (word[0] == '.') {
      emit(ItemType::Field);
    } else if (word == "true" || word == "false") {
      emit(ItemType::Bool);
    } else {
      emit(ItemType::Identifier);
    }
    break;
  }
  state_ = &Lexer::lexInsideAction;
}

void Lexer::lexField() { lexFieldOrVariable(ItemType::Field); }

void Lexer::lexVariable() {
  if (atTerminator()) {
    emit(ItemType::Variable);
    state_ = &Lexer::lexInsideAction;
    return;
  }
  lexFieldOrVariable(ItemType::Variable);
}

void Lexer::lexFieldOrVariable(ItemType t) {
  if (atTerminator()) {
    emit(t == ItemType::Variable ? ItemType::Variable : ItemType::Dot);
    state_ = &Lexer::lexInsideAction;
    return;
  }
  char32_t r;
  for (;;) {
    r = next();
    if (!IsAlphaNumeric(r)) {
      backup();
      break;
    }
  }
  if (!atTerminator()) return errorf("bad character " + FormatRuneU(r, true));
  emit(t);
  state_ = &Lexer::lexInsideAction;
}

void Lexer::lexChar() { lexEscaped('\'', ItemType::CharConstant, "unterminated character constant"); }

void Lexer::lexNumber() {
  if (!scanNumber()) {
    return errorf("bad number syntax: " + strfmt::Quote(input_.substr(start_, pos_ - start_)));
  }
  char32_t sign = peek();
  if (sign == '+' || sign == '-') {
    if (!scanNumber() || input_[pos_ - 1] != 'i') {
      return errorf("bad number syntax: " + strfmt::Quote(input_.substr(start_, pos_ - start_)));
    }
    emit(ItemType::Complex);
  } else {
    emit(ItemType::Number);
  }
  state_ = &Lexer::lexInsideAction;
}

bool Lexer::scanNumber() {
  accept("+-");
  std::string_view digits = "0123456789_";
  if (accept("0")) {
    // A leading 0 alone does not make a float octal.
    if (accept("xX")) {
      digits = "0123456789abcdefABCDEF_";
    } else if (accept("oO")) {
      digits = "01234567_";
    } else if (accept("bB")) {
      digits = "01_";
    }
  }
  acceptRun(digits);
  if (accept(".")) acceptRun(digits);
  if (digits.size() == 10 + 1 && accept("eE")) {
    accept("+-");
    acceptRun("0123456789_");
  }
  if (digits.size() == 16 + 6 + 1 && accept("pP")) {
    accept("+-");
    acceptRun("0123456789_");
  }
  accept("i");
  if (IsAlphaNumeric(peek())) {
    next();
    return false;
  }
  return true;
}

void Lexer::lexQuote() { lexEscaped('"', ItemType::String, "unterminated quoted string"); }

// Scans to the closing quote past backslash escapes; the text may not break a line.
void Lexer::lexEscaped(char32_t quote, ItemType type, const char* unterminated) {
  for (;;) {
    char32_t r = next();
    if (r == '\\') {
      r = next();
      if (r != kEof && r != '\n') continue;
    }
    if (r == kEof || r == '\n') return errorf(unterminated);
    if (r == quote) break;
  }
  emit(type);
  state_ = &Lexer::lexInsideAction;
}

void Lexer::lexRawQuote() {
  for (;;) {
    char32_t r = next();
    if (r == kEof) return errorf("unterminated raw quoted string");
    if (r == '`') break;
  }
  emit(ItemType::RawString);
  state_ = &Lexer::lexInsideAction;
}

}  // namespace gotemplate
