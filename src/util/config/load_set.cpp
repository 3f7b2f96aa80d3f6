// Single settings from the command line ("cassandra.replicaCount=5"): the path is walked
// down the records' one description, and the value is decoded into the member it reaches
// as a file's value would be.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "strfmt/strfmt.h"
#include "util/config/field_kinds.h"
#include "util/config/load.h"
#include "yaml/decode.h"

namespace util {
namespace {

// A path being walked: how far it has been read, and what to decode at its end.
struct Walk {
  std::string_view path;
  std::size_t pos = 0;
  const yaml::Node& value;
  yaml::Decoder& decoder;

  bool atEnd() const { return pos == path.size(); }
  char next() const { return path[pos]; }
  std::string_view walked() const { return path.substr(0, pos); }
  // The key that starts here: up to the next '.', '[' or the end.
  std::string_view key() {
    std::size_t end = path.find_first_of(".[", pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view k = path.substr(pos, end - pos);
    pos = end;
    return k;
  }
};

template <class M>
errors::Status walk(M& member, Walk& w);

// Finds the member of one YAML key, inline records included, and walks on from it.
struct KeyFinder {
  std::string_view key;
  Walk& w;
  bool found = false;
  errors::Status status;
  template <class M>
  void field(std::string_view, std::string_view yamlKey, M& member) {
    if (found || yamlKey != key) return;
    found = true;
    status = walk(member, w);
  }
  template <class M>
  void inline_record(std::string_view, M& member) {
    if (!found) describe(*this, member);
  }
};

// The text member of one YAML key, for choosing list entries by it.
struct TextFinder {
  std::string_view key;
  const std::string* text = nullptr;
  template <class M>
  void field(std::string_view, std::string_view yamlKey, const M& member) {
    if constexpr (std::same_as<M, std::string>) {
      if (!text && yamlKey == key) text = &member;
    }
  }
  template <class M>
  void inline_record(std::string_view, const M& member) {
    if (!text) describe(*this, member);
  }
};

template <Record R>
errors::Status walkKey(R& record, Walk& w) {
  std::string_view key = w.key();
  if (key.empty()) return errors::Errorf("missing key after %q", w.walked());
  KeyFinder finder{key, w};
  describe(finder, record);
  if (!finder.found) return errors::Errorf("unknown key %q", w.walked());
  return finder.status;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

// "[3]" or "[name=test]" after a list.
template <class T>
errors::Status walkEntry(std::vector<T>& list, Walk& w) {
  std::string_view listPath = w.walked();
  std::size_t close = w.path.find(']', w.pos);
  if (close == std::string_view::npos) return errors::Errorf("missing ] after %q", listPath);
  std::string_view selector = w.path.substr(w.pos + 1, close - w.pos - 1);
  w.pos = close + 1;
  std::size_t eq = selector.find('=');
  if (eq == std::string_view::npos) {
    std::size_t index = 0;
    auto [end, err] = std::from_chars(selector.data(), selector.data() + selector.size(), index);
    if (err != std::errc{} || end != selector.data() + selector.size() || selector.empty())
      return errors::Errorf("%q: want an index or KEY=VALUE between [ and ]", w.walked());
    if (index >= list.size())
      return errors::Errorf("%q: index out of range, %q has %d entries", w.walked(), listPath, list.size());
    return walk(list[index], w);
  }
  if constexpr (Record<T>) {
    std::string_view key = selector.substr(0, eq), want = selector.substr(eq + 1);
    std::vector<std::string> seen;
    for (T& entry : list) {
      TextFinder finder{key};
      describe(finder, std::as_const(entry));
      if (!finder.text) return errors::Errorf("%q: the entries of %q have no text key %q", w.walked(), listPath, key);
      if (*finder.text == want) return walk(entry, w);
      seen.push_back(*finder.text);
    }
    if (seen.empty()) return errors::Errorf("%q: no such entry, %q is empty", w.walked(), listPath);
    return errors::Errorf("%q: no such entry, %q has %s", w.walked(), listPath, joined(seen));
  } else {
    return errors::Errorf("%q: the entries of %q are not records; choose one by its index", w.walked(), listPath);
  }
}

template <class M>
errors::Status walk(M& member, Walk& w) {
  if (w.atEnd()) {
    // A mismatch is noted by the decoder, which reports it with the others.
    w.decoder.unmarshal(w.value, member);
    return {};
  }
  if constexpr (IsOptional<M>::value) {
    if (!member) member.emplace();
    return walk(*member, w);
  } else if constexpr (Record<M>) {
    if (w.next() == '.') {
      ++w.pos;
      return walkKey(member, w);
    }
  } else if constexpr (IsList<M>::value) {
    if (w.next() == '[') return walkEntry(member, w);
  } else if constexpr (std::same_as<M, StringMap>) {
    if (w.next() == '.') {
      // Map keys may hold dots and brackets themselves: the rest of the path is the key.
      std::string key(w.path.substr(w.pos + 1));
      if (key.empty()) return errors::Errorf("missing key after %q", w.walked());
      w.pos = w.path.size();
      return walk(member[key], w);
    }
  }
  return errors::Errorf("%q has no %s", w.walked(), w.next() == '[' ? "entries" : "keys");
}

// The '=' that ends the path: the first one outside brackets, or the first one at all when
// a bracket is left open (the path is then refused, without the value).
std::size_t pathEnd(std::string_view setting) {
  int depth = 0;
  for (std::size_t i = 0; i < setting.size(); ++i) {
    if (setting[i] == '[') depth++;
    if (setting[i] == ']' && depth > 0) depth--;
    if (setting[i] == '=' && depth == 0) return i;
  }
  return setting.find('=');
}

}  // namespace

errors::Status ApplySetting(Config& config, std::string_view setting) {
  std::size_t eq = pathEnd(setting);
  // The value is never quoted in messages about the path: it may be a secret. Without an '='
  // a ':' is the likeliest slip for one, so what follows it is left out as a value would be.
  if (eq == std::string_view::npos) {
    std::string_view typed = setting.substr(0, setting.find(':'));
    return errors::Errorf("--set%s%s: want PATH=VALUE", typed.empty() ? "" : " ", typed);
  }
  std::string_view path = setting.substr(0, eq);
  if (path.empty()) return errors::Errorf("--set: want PATH=VALUE, the path is empty");

  std::string source = strfmt::Sprintf("--set %s", path);
  yaml::Decoder decoder(source);
  auto doc = yaml::Parse(setting.substr(eq + 1));
  if (!doc) return errors::Errorf("unable to parse yaml data: %v", yaml::Located(doc.error().message, source));
  // An empty value is null, as after a key in a file; a scalar's line is left out of
  // messages, since the value is one line.
  yaml::Node value;
  value.implicit = true;
  if (doc->root) {
    value = *doc->root;
    value.line = 0;
  }
  Walk w{path, 0, value, decoder};
  if (auto st = walkKey(config, w); !st) return errors::Errorf("%s: %v", source, st.error());
  if (auto st = decoder.result(); !st) return errors::Errorf("unable to parse yaml data: %v", st.error());
  return {};
}

}  // namespace util
