#include "release/record.h"

#include <ctime>
#include <utility>

#include "json/writer.h"
#include "strfmt/strfmt.h"
#include "tmpl/sha256.h"
#include "util/config/config.h"
#include "yaml/parse.h"
#include "yaml/resolve.h"

namespace release {
namespace {

// A rendered stream may be as large as the templates it comes from.
constexpr std::size_t kMaxStreamBytes = std::size_t{256} << 20;
constexpr std::string_view kListSuffix = "List";

const yaml::Node* target(const yaml::Node* n) {
  // An alias chain cannot loop: the parser only resolves anchors defined before the alias.
  while (n && n->kind == yaml::Kind::Alias) n = n->alias;
  return n;
}

const yaml::Node* member(const yaml::Node* map, std::string_view key) {
  map = target(map);
  if (!map || map->kind != yaml::Kind::Mapping) return nullptr;
  for (const yaml::Node* k = map->first; k && k->next; k = k->next->next) {
    const yaml::Node* kt = target(k);
    if (kt->kind == yaml::Kind::Scalar && kt->value == key) return target(k->next);
  }
  return nullptr;
}

// A scalar's text; empty for anything else and for a null.
std::string scalar(const yaml::Node* n) {
  if (!n || n->kind != yaml::Kind::Scalar || yaml::IsNull(*n)) return {};
  return std::string(n->value);
}

ObjectRef refOf(const yaml::Node* doc) {
  const yaml::Node* meta = member(doc, "metadata");
  return {scalar(member(doc, "apiVersion")), scalar(member(doc, "kind")), scalar(member(meta, "namespace")),
          scalar(member(meta, "name"))};
}

void addObjects(const yaml::Node* doc, std::vector<ObjectRef>& out) {
  ObjectRef ref = refOf(doc);
  const yaml::Node* items = member(doc, "items");
  if (ref.kind.ends_with(kListSuffix) && items && items->kind == yaml::Kind::Sequence) {
    std::string itemKind = ref.kind.substr(0, ref.kind.size() - kListSuffix.size());
    for (const yaml::Node* item = items->first; item; item = item->next) {
      ObjectRef entry = refOf(target(item));
      if (entry.kind.empty()) entry.kind = itemKind;
      if (entry.apiVersion.empty()) entry.apiVersion = ref.apiVersion;
      if (!entry.kind.empty() && !entry.name.empty()) out.push_back(std::move(entry));
    }
    return;
  }
  if (!ref.kind.empty() && !ref.name.empty()) out.push_back(std::move(ref));
}

// The canonical form that ConfigDigest hashes: JSON in the records' described order.
struct Canonical {
  std::string out;

  void write(const std::string& s) { out += json::Quote(s); }
  void write(std::int64_t i) { out += std::to_string(i); }
  void write(bool b) { out += b ? "true" : "false"; }
  void write(const util::StringMap& m) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!std::exchange(first, false)) out.push_back(',');
      write(k);
      out.push_back(':');
      write(v);
    }
    out.push_back('}');
  }
  template <util::NamedText T>
  void write(const T& t) {
    write(t.value);
  }
  template <class T>
  void write(const std::optional<T>& o) {
    if (o) {
      write(*o);
    } else {
      out += "null";
    }
  }
  template <class T>
  void write(const std::vector<T>& v) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!std::exchange(first, false)) out.push_back(',');
      write(e);
    }
    out.push_back(']');
  }
  template <util::Record T>
  void write(const T& r) {
    out.push_back('{');
    describe(*this, r);
    out.push_back('}');
  }

  // The describe visitor: every member, keyed by its YAML key.
  template <class M>
  void field(std::string_view, std::string_view key, const M& m) {
    if (out.back() != '{') out.push_back(',');
    write(std::string(key));
    out.push_back(':');
    write(m);
  }
  template <class M>
  void inline_record(std::string_view, const M& m) {
    describe(*this, m);
  }
};

}  // namespace

std::string_view StatusName(RecordStatus status) {
  return status == RecordStatus::Failed ? "failed" : "deployed";
}

errors::Result<std::vector<ObjectRef>> ObjectsOf(std::string_view stream) {
  yaml::Limits limits;
  limits.max_bytes = kMaxStreamBytes;
  auto docs = yaml::ParseStream(stream, limits);
  if (!docs) return std::unexpected(docs.error());
  std::vector<ObjectRef> objects;
  for (const yaml::Document& doc : *docs) addObjects(doc.root, objects);
  return objects;
}

std::string Digest(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned char b : tmpl::Sha256(data)) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::string ConfigDigest(const util::Config& config, const Scope& scope) {
  Canonical canonical;
  if (scope.kind != ScopeKind::Env) {
    canonical.write(config);
    return Digest(canonical.out);
  }
  util::Config narrowed = config;
  std::erase_if(narrowed.Environments, [&](const util::Environment& e) { return e.Name != scope.name; });
  canonical.write(std::as_const(narrowed));
  return Digest(canonical.out);
}

std::string Rfc3339(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[sizeof "YYYY-MM-DDTHH:MM:SSZ" + 8];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

std::string FirstLine(std::string_view message) {
  // CR, LF, and the UTF-8 forms of NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9).
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\n' || c == '\r') return std::string(message.substr(0, i));
    std::string_view rest = message.substr(i);
    if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
      return std::string(message.substr(0, i));
  }
  return std::string(message);
}

std::string DisplayText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    strfmt::Rune r = strfmt::DecodeRune(text, i);
    // U+FFFD of width 1 is a byte that is not UTF-8; a real U+FFFD is three bytes wide.
    if (!strfmt::IsPrint(r.rune) || (r.rune == 0xFFFD && r.width == 1)) return strfmt::Quote(text);
    i += static_cast<std::size_t>(r.width);
  }
  return std::string(text);
}

std::string QuoteData(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char32_t kLastOfTheBmp = 0xFFFF;
  const std::string quoted = json::Quote(text);
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size();) {
    strfmt::Rune r = strfmt::DecodeRune(quoted, i);
    // Beyond the BMP JSON would need a surrogate pair, which YAML refuses; nothing there is a
    // control character.
    if (!strfmt::IsPrint(r.rune) && r.rune <= kLastOfTheBmp) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r.rune >> shift) & 0xF]);
    } else {
      out.append(quoted, i, static_cast<std::size_t>(r.width));
    }
    i += static_cast<std::size_t>(r.width);
  }
  return out;
}

}  // namespace release
