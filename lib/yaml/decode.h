// Typed decoding of a YAML text into described records (see described.h).
//
// A mapping fills a record by exact key; unknown keys are skipped without a look at their
// values (and noted, for a warning). A value of the wrong type is a mismatch: it is noted,
// the member keeps its value, and decoding goes on, so that one message can list every
// mismatch:
//
//   yaml: unmarshal errors:
//     line 2: cannot unmarshal !!str `three` into int
//
// A decoder given the name of its source (a file) puts it before each line number, in
// mismatches ("  overrides.yaml: line 2: cannot ...") and in other errors
// ("yaml: overrides.yaml: line 1: ...").
//
// Errors that make the document meaningless (a cycle of aliases, excessive aliasing, a
// bad merge value, a tag that contradicts its text) stop decoding at once.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "strfmt/error.h"
#include "yaml/described.h"
#include "yaml/node.h"
#include "yaml/parse.h"
#include "strfmt/strfmt.h"
#include "yaml/resolve.h"
#include "yaml/type_name.h"

namespace yaml {

// A mapping key that no member of the record took.
struct UnknownKey {
  std::string key;
  int line = 0;
};

// "yaml: <problem>" with the source named after "yaml: "; unchanged without a source.
std::string Located(std::string_view message, std::string_view source);

namespace detail {

// Bookkeeping shared by every instantiation of the decoder: mismatches, the fatal error,
// and the counters that stop alias expansion from running away.
class DecodeState {
 public:
  explicit DecodeState(std::string source) : source_(std::move(source)) {}
  bool failed() const { return fatal_.has_value(); }
  void fail(std::string message) {
    if (!fatal_) fatal_ = Located(message, source_);
  }
  // Counts one decoded node; false once aliases make up too much of the work.
  bool count();
  // Records the start of an alias expansion; false (and failed) on a cycle.
  bool enterAlias(const Node& alias);
  void leaveAlias();
  void mismatch(const Node& n, std::string_view tag, const std::string& target);
  void unknownKey(const Node& key, const std::string& name);
  errors::Status result() const;
  const std::vector<UnknownKey>& unknownKeys() const { return unknownKeys_; }
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::vector<std::string> mismatches_;
  std::vector<UnknownKey> unknownKeys_;
  std::vector<const Node*> unknownKeyNodes_;  // an aliased mapping reports its keys once
  std::optional<std::string> fatal_;
  std::vector<const Node*> activeAliases_;
  long long decodeCount_ = 0;
  long long aliasCount_ = 0;
};

bool IsMergeKey(const Node& key);
std::optional<std::string> DecodeBinary(std::string_view base64);

class Decoder;

template <class T>
void resetValue(T& out) {
  out = T{};
}

}  // namespace detail

class Decoder {
 public:
  // source, when not empty, is named in every message (see above).
  explicit Decoder(std::string source = {}) : state_(std::move(source)) {}

  // Decodes n into out; false when n did not fit (a mismatch was noted) or decoding failed.
  template <class T>
  bool unmarshal(const Node& n, T& out) {
    if (state_.failed() || !state_.count()) return false;
    if (n.kind == Kind::Alias) {
      if (!state_.enterAlias(n)) return false;
      bool good = unmarshal(*n.alias, out);
      state_.leaveAlias();
      return good;
    }
    if (IsNull(n)) {
      detail::resetValue(out);
      return true;
    }
    return decodeValue(n, out);
  }

  errors::Status result() const { return state_.result(); }
  // The keys skipped because no member of their record has them, in document order.
  const std::vector<UnknownKey>& unknownKeys() const { return state_.unknownKeys(); }
  const std::string& source() const { return state_.source(); }

 private:
  template <class T>
  bool decodeValue(const Node& n, std::optional<T>& out) {
    if (!out) out.emplace();
    return decodeValue(n, *out);
  }

  bool decodeValue(const Node& n, std::string& out) { return decodeText(n, out, TypeName<std::string>::get()); }

  template <class T>
    requires NamedText<T>
  bool decodeValue(const Node& n, T& out) {
    return decodeText(n, out.value, std::string(T::kTypeName));
  }

  bool decodeText(const Node& n, std::string& out, const std::string& target) {
    if (n.kind == Kind::Mapping) return mismatch(n, kMapTag, target);
    if (n.kind == Kind::Sequence) return mismatch(n, kSeqTag, target);
    if (n.tag == kBinaryTag) {
      auto bytes = detail::DecodeBinary(n.value);
      if (!bytes) return fail(strfmt::Sprintf("yaml: line %d: !!binary value contains invalid base64 data", n.line));
      out = std::move(*bytes);
      return true;
    }
    auto s = Resolve(n);
    if (!s) return fail(s.error().message);
    out = n.value;
    return true;
  }

  bool decodeValue(const Node& n, std::int64_t& out) {
    auto s = scalar(n, TypeName<std::int64_t>::get());
    if (!s) return false;
    switch (s->type) {
      case Scalar::Type::Int:
        out = s->i;
        return true;
      case Scalar::Type::Float:
        // Whole numbers written as floats (3.0, 1e3) are taken; a fraction is never
        // silently dropped, and values beyond the range are refused.
        if (std::isfinite(s->f) && std::trunc(s->f) == s->f && s->f >= -9223372036854775808.0 &&
            s->f < 9223372036854775808.0) {
          out = static_cast<std::int64_t>(s->f);
          return true;
        }
        break;
      default:
        break;
    }
    return mismatch(n, s->tag, TypeName<std::int64_t>::get());
  }

  bool decodeValue(const Node& n, bool& out) {
    auto s = scalar(n, TypeName<bool>::get());
    if (!s) return false;
    if (s->type == Scalar::Type::Bool) {
      out = s->b;
      return true;
    }
    return mismatch(n, s->tag, TypeName<bool>::get());
  }

  bool decodeValue(const Node& n, std::map<std::string, std::string>& out) {
    if (n.kind != Kind::Mapping) return mismatchKind(n, TypeName<std::map<std::string, std::string>>::get());
    for (const Node* k = n.first; k && k->next; k = k->next->next) {
      const Node& key = *k;
      const Node& value = *k->next;
      if (detail::IsMergeKey(key)) {
        merge(value, out);
        continue;
      }
      std::string name;
      if (!unmarshal(key, name)) continue;
      std::string text;
      if (unmarshal(value, text)) out[std::move(name)] = std::move(text);
    }
    return !state_.failed();
  }

  template <class T>
  bool decodeValue(const Node& n, std::vector<T>& out) {
    if (n.kind != Kind::Sequence) return mismatchKind(n, TypeName<std::vector<T>>::get());
    out.clear();
    out.reserve(n.size);
    for (const Node* child = n.first; child; child = child->next) {
      T element{};
      // Elements that do not fit are left out; their mismatches fail the document anyway.
      if (unmarshal(*child, element)) out.push_back(std::move(element));
    }
    return !state_.failed();
  }

  template <class T>
    requires Record<T>
  bool decodeValue(const Node& n, T& out) {
    if (n.kind != Kind::Mapping) return mismatchKind(n, TypeName<T>::get());
    std::string name;
    for (const Node* k = n.first; k && k->next; k = k->next->next) {
      const Node& key = *k;
      if (detail::IsMergeKey(key)) {
        merge(*k->next, out);
        continue;
      }
      if (!unmarshal(key, name)) continue;
      FieldDecoder fd{*this, name, *k->next};
      describe(fd, out);
      if (!fd.found) state_.unknownKey(key, name);
    }
    return !state_.failed();
  }

  // Finds the member with one YAML key, inline records included, and decodes into it.
  struct FieldDecoder {
    Decoder& decoder;
    std::string_view key;
    const Node& value;
    bool found = false;
    template <class M>
    void field(std::string_view, std::string_view yamlKey, M& member) {
      if (!found && yamlKey == key) {
        found = true;
        decoder.unmarshal(value, member);
      }
    }
    template <class M>
    void inline_record(std::string_view, M& member) {
      if (!found) describe(*this, member);
    }
  };

  // "<<: *base" or "<<: [*a, *b]": the merged mappings fill the same target; earlier
  // entries of a list win, and keys written beside the merge key win or lose by position.
  template <class T>
  void merge(const Node& n, T& out) {
    auto isMap = [](const Node& m) {
      return m.kind == Kind::Mapping || (m.kind == Kind::Alias && m.alias->kind == Kind::Mapping);
    };
    if (n.kind == Kind::Sequence) {
      std::vector<const Node*> items;
      for (const Node* c = n.first; c; c = c->next) items.push_back(c);
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!isMap(**it)) {
          wantMap(n);
          return;
        }
        unmarshal(**it, out);
      }
      return;
    }
    if (!isMap(n)) {
      wantMap(n);
      return;
    }
    unmarshal(n, out);
  }

  void wantMap(const Node& n) {
    fail(strfmt::Sprintf("yaml: line %d: map merge requires map or sequence of maps as the value", n.line));
  }

  std::optional<Scalar> scalar(const Node& n, const std::string& target) {
    if (n.kind != Kind::Scalar) {
      mismatchKind(n, target);
      return std::nullopt;
    }
    auto s = Resolve(n);
    if (!s) {
      fail(s.error().message);
      return std::nullopt;
    }
    return *s;
  }

  bool mismatchKind(const Node& n, const std::string& target) {
    if (n.kind == Kind::Mapping) return mismatch(n, kMapTag, target);
    if (n.kind == Kind::Sequence) return mismatch(n, kSeqTag, target);
    auto s = Resolve(n);
    if (!s) return fail(s.error().message);
    return mismatch(n, s->tag, target);
  }

  bool mismatch(const Node& n, std::string_view tag, const std::string& target) {
    state_.mismatch(n, tag, target);
    return false;
  }

  bool fail(std::string message) {
    state_.fail(std::move(message));
    return false;
  }

  detail::DecodeState state_;
};

// Decodes the first document of text into out. A text without a document leaves out as it
// was. Syntax errors come from Parse; type mismatches are all listed in one error. The
// decoder names the source in messages and keeps the unknown keys for the caller.
template <class T>
errors::Status Unmarshal(std::string_view text, T& out, Decoder& decoder, const Limits& limits = {}) {
  auto doc = Parse(text, limits);
  if (!doc) return errors::Fail(Located(doc.error().message, decoder.source()));
  if (!doc->root) return {};
  decoder.unmarshal(*doc->root, out);
  return decoder.result();
}

template <class T>
errors::Status Unmarshal(std::string_view text, T& out, const Limits& limits = {}) {
  Decoder decoder;
  return Unmarshal(text, out, decoder, limits);
}

}  // namespace yaml
