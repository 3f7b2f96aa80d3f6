#include "cli/flag.h"

#include <algorithm>

#include "strfmt/strfmt.h"

namespace cli {
namespace {

// Go's strconv.ParseBool.
errors::Result<bool> parseBool(std::string_view s) {
  static constexpr std::string_view truths[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view falsehoods[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : truths)
    if (s == t) return true;
  for (auto f : falsehoods)
    if (s == f) return false;
  return errors::Errorf("strconv.ParseBool: parsing %q: invalid syntax", s);
}

}  // namespace

std::string_view Flag::TypeName() const { return type == FlagType::Bool ? "bool" : "string"; }

errors::Status Flag::Set(std::string_view value) {
  if (type == FlagType::Bool) {
    auto b = parseBool(value);
    if (!b) {
      std::string flagName = shorthand.empty() ? strfmt::Sprintf("--%s", name)
                                               : strfmt::Sprintf("-%s, --%s", shorthand, name);
      return errors::Errorf("invalid argument %q for %q flag: %v", value, flagName, b.error());
    }
    boolean = *b;
  } else {
    text.assign(value);
    if (repeatable) texts.push_back(text);
  }
  changed = true;
  return {};
}

bool FlagSet::Add(Flag* f) {
  if (Lookup(f->name)) return false;
  flags_.push_back(f);
  return true;
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (Flag* f : flags_)
    if (f->name == name) return f;
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char c) const {
  for (Flag* f : flags_)
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f;
  return nullptr;
}

std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> out = flags_;
  std::stable_sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

bool FlagSet::HasVisible() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const Flag* f) { return !f->hidden; });
}

bool FlagSet::LongIsBool(std::string_view name) const {
  const Flag* f = Lookup(name);
  return f && f->type == FlagType::Bool;
}

bool FlagSet::ShortIsBool(std::string_view rest) const {
  if (rest.empty()) return false;
  const Flag* f = LookupShorthand(rest[0]);
  return f && f->type == FlagType::Bool;
}

errors::Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  auto it = words.begin();
  while (it != words.end()) {
    std::string_view s = *it++;
    if (s.size() < 2 || s[0] != '-') {
      positional.emplace_back(s);
      continue;
    }
    errors::Status st;
    if (s[1] == '-') {
      if (s.size() == 2) {
        positional.insert(positional.end(), it, words.end());
        break;
      }
      st = parseLong(s, it, words.end());
    } else {
      st = parseShort(s, it, words.end());
    }
    if (!st) return std::unexpected(st.error());
  }
  return positional;
}

errors::Status FlagSet::parseLong(std::string_view word, std::vector<std::string>::const_iterator& next,
                          std::vector<std::string>::const_iterator end) {
  std::string_view name = word.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') return errors::Errorf("bad flag syntax: %s", word);
  auto eq = name.find('=');
  std::string_view key = name.substr(0, eq);
  Flag* f = Lookup(key);
  if (!f) return errors::Errorf("unknown flag: --%s", key);
  if (eq != std::string_view::npos) return f->Set(name.substr(eq + 1));
  if (f->type == FlagType::Bool) return f->Set("true");
  if (next == end) return errors::Errorf("flag needs an argument: %s", word);
  return f->Set(*next++);
}

errors::Status FlagSet::parseShort(std::string_view word, std::vector<std::string>::const_iterator& next,
                           std::vector<std::string>::const_iterator end) {
  // A word may group several one-letter flags ("-vf file"); each letter consumes what it needs.
  std::string_view shorthands = word.substr(1);
  while (!shorthands.empty()) {
    unsigned char c = static_cast<unsigned char>(shorthands[0]);
    Flag* f = LookupShorthand(static_cast<char>(c));
    if (!f) return errors::Errorf("unknown shorthand flag: %s in -%s", QuoteByte(c), shorthands);
    std::string_view rest = shorthands.substr(1);
    std::string value;
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      rest = {};
    } else if (f->type == FlagType::Bool) {
      value = "true";
    } else if (shorthands.size() > 1) {
      value = rest;
      rest = {};
    } else if (next != end) {
      value = *next++;
    } else {
      return errors::Errorf("flag needs an argument: %s in -%s", QuoteByte(c), shorthands);
    }
    if (auto st = f->Set(value); !st) return st;
    shorthands = rest;
  }
  return {};
}

UsageParts UnquoteUsage(const Flag& f) {
  const std::string& u = f.usage;
  auto open = u.find('`');
  if (open != std::string::npos) {
    auto close = u.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = u.substr(open + 1, close - open - 1);
      return {name, u.substr(0, open) + name + u.substr(close + 1)};
    }
  }
  return {f.type == FlagType::Bool ? "" : "string", u};
}

std::string FlagSet::Usages() const {
  struct Line {
    std::string head;
    std::string tail;
  };
  std::vector<Line> lines;
  std::size_t width = 0;
  for (const Flag* f : Sorted()) {
    if (f->hidden) continue;
    Line l;
    l.head = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    auto parts = UnquoteUsage(*f);
    if (!parts.valueName.empty()) l.head += " " + parts.valueName;
    width = std::max(width, l.head.size());
    l.tail = parts.usage;
    if (f->type == FlagType::Text && !f->defValue.empty()) l.tail += strfmt::Sprintf(" (default %q)", f->defValue);
    if (f->type == FlagType::Bool && f->defValue != "false") l.tail += " (default " + f->defValue + ")";
    lines.push_back(std::move(l));
  }
  std::string out;
  std::string indent(width + 3, ' ');
  for (const Line& l : lines) {
    out += l.head;
    out.append(width - l.head.size() + 3, ' ');
    // Continuation lines of a usage text line up under its first line.
    for (char c : l.tail) {
      out += c;
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  out.resize(strfmt::TrimRightSpace(out).size());
  return out;
}

std::string QuoteByte(unsigned char c) { return strfmt::QuoteRune(c); }

}  // namespace cli
