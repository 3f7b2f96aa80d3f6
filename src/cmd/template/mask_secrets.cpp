#include "cmd/template/mask_secrets.h"

#include <yaml.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "strfmt/strfmt.h"
#include "yaml/handles.h"
#include "yaml/node.h"
#include "yaml/resolve.h"

namespace cmd {
namespace {

// The text a masked stringData value parses to.
constexpr std::string_view kMaskedStringValue = kMaskedStringData.substr(1, kMaskedStringData.size() - 2);
// Indentation of a rewritten mapping's entries under its key.
constexpr std::size_t kEntryIndent = 2;
constexpr std::string_view kSecretKind = "Secret";
// How deep the walks below follow aliases, merge keys and List items into one another: a
// document may chain its anchors far deeper than it nests, and each step is a call.
constexpr int kMaxReach = 1000;
constexpr std::string_view kListSuffix = "List";

// Every position below comes from libyaml's marks: the parser that decides what the
// structure is also says where each part of it is written, whichever characters it takes
// for line breaks. index is a byte offset into the stream; column counts characters.
struct Mark {
  std::size_t index = 0, line = 0, column = 0;
};

// libyaml counts a mark's index in characters, after a byte order mark; the stream is cut
// by bytes. The text has passed libyaml's UTF-8 check by the time a mark is read.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view text) : size_(text.size()) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    skip_ = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    constexpr unsigned char kFollowMask = 0xC0, kFollow = 0x80;
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < kFollow; });
    if (ascii) return;
    for (std::size_t i = skip_; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & kFollowMask) != kFollow) starts_.push_back(i);
    starts_.push_back(text.size());
  }
  Mark operator()(const yaml_mark_t& m) const {
    std::size_t at = starts_.empty() ? std::min(m.index + skip_, size_) : starts_[std::min(m.index, starts_.size() - 1)];
    return {at, m.line, m.column};
  }

 private:
  std::size_t size_ = 0, skip_ = 0;
  std::vector<std::size_t> starts_;  // where each character begins, when some take more than a byte
};

// A node of one document, with what it takes to write it out again as it was read.
struct Node {
  yaml::Kind kind = yaml::Kind::Scalar;
  int style = 0;        // the libyaml scalar, sequence or mapping style it was written in
  bool plain = false;   // scalar: plain and untagged; collection: untagged
  bool quoted = false;  // scalar: quoted and untagged
  std::string anchor, tag;
  std::string value;   // scalar text; for an alias, the anchor name
  Mark begin;
  std::size_t end = 0;  // just past the node's text
  Mark close;           // collection: where its end event stands
  std::vector<const Node*> children;  // items, or keys and values in turn
  const Node* target = nullptr;       // alias: the anchored node
};

struct Doc {
  std::deque<Node> nodes;
  const Node* root = nullptr;
  int number = 1;  // as messages count documents: one more than the "---" lines before its end
  bool explicitStart = false;
  bool anchors = false;
  std::size_t contentBegin = 0, contentEnd = 0;  // what follows "---", up to the next document
};

using Docs = std::vector<std::unique_ptr<Doc>>;

std::string text(const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// The stream's documents. Messages count documents and lines as a reader of the stream
// does: documents by "---" lines, lines from the document's own first line.
errors::Result<Docs> parse(std::string_view input) {
  const yaml::Limits limits;
  const ByteOffsets at(input);
  yaml::Parser parser;
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(input.data()), input.size());
  Docs docs;
  int number = 1;
  std::size_t firstLine = 0;
  std::unordered_map<std::string, const Node*> anchors;
  std::vector<Node*> open;
  yaml::Event event;

  auto fail = [&](std::size_t line, std::string_view problem) -> std::unexpected<errors::Error> {
    if (problem.empty()) problem = "unknown problem parsing YAML content";
    if (line == 0) return errors::Errorf("document %d: yaml: %s", number, problem);
    return errors::Errorf("document %d: yaml: line %d: %s", number, line > firstLine ? line - firstLine : 1, problem);
  };
  auto add = [&](yaml::Kind kind, const yaml_event_t& e, const yaml_char_t* anchor,
                 const yaml_char_t* tag) -> errors::Result<Node*> {
    if (docs.empty()) return fail(e.start_mark.line + 1, "node outside a document");
    Doc& doc = *docs.back();
    if (doc.nodes.size() >= limits.max_nodes)
      return fail(e.start_mark.line + 1, strfmt::Sprintf("document has more than %d nodes", limits.max_nodes));
    Node& n = doc.nodes.emplace_back();
    n.kind = kind;
    n.begin = at(e.start_mark);
    n.end = at(e.end_mark).index;
    n.anchor = text(anchor);
    n.tag = text(tag);
    if (anchor) {
      anchors[n.anchor] = &n;
      doc.anchors = true;
    }
    if (open.empty()) {
      if (!doc.root) doc.root = &n;
    } else {
      open.back()->children.push_back(&n);
    }
    return &n;
  };

  while (true) {
    yaml_event_t* e = event.get();
    if (!yaml_parser_parse(parser.get(), e)) {
      const yaml_parser_t& p = *parser.get();
      // Reader errors (bad encoding, control characters) carry a byte offset, not a mark.
      bool marked = p.error == YAML_SCANNER_ERROR || p.error == YAML_PARSER_ERROR;
      return fail(marked ? p.problem_mark.line + 1 : 0, p.problem ? p.problem : "");
    }
    switch (e->type) {
      case YAML_STREAM_START_EVENT:
        if (e->data.stream_start.encoding != YAML_UTF8_ENCODING) return fail(0, "the stream is not in UTF-8");
        break;
      case YAML_NO_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        return docs;
      case YAML_DOCUMENT_START_EVENT: {
        auto doc = std::make_unique<Doc>();
        doc->explicitStart = !e->data.document_start.implicit;
        if (doc->explicitStart) {
          ++number;
          firstLine = e->start_mark.line + 1;
        }
        doc->number = number;
        doc->contentBegin = at(doc->explicitStart ? e->end_mark : e->start_mark).index;
        docs.push_back(std::move(doc));
        anchors.clear();
        break;
      }
      case YAML_DOCUMENT_END_EVENT:
        if (!docs.empty()) docs.back()->contentEnd = at(e->start_mark).index;
        break;
      case YAML_ALIAS_EVENT: {
        auto target = anchors.find(text(e->data.alias.anchor));
        if (target == anchors.end())
          return fail(e->start_mark.line + 1,
                      strfmt::Sprintf("unknown anchor '%s' referenced", text(e->data.alias.anchor)));
        auto n = add(yaml::Kind::Alias, *e, nullptr, nullptr);
        if (!n) return std::unexpected(n.error());
        (*n)->value = target->first;
        (*n)->target = target->second;
        break;
      }
      case YAML_SCALAR_EVENT: {
        const auto& s = e->data.scalar;
        auto n = add(yaml::Kind::Scalar, *e, s.anchor, s.tag);
        if (!n) return std::unexpected(n.error());
        (*n)->value.assign(reinterpret_cast<const char*>(s.value), s.length);
        (*n)->style = s.style;
        (*n)->plain = s.plain_implicit != 0;
        (*n)->quoted = s.quoted_implicit != 0;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool seq = e->type == YAML_SEQUENCE_START_EVENT;
        if (static_cast<int>(open.size()) >= limits.max_depth)
          return fail(e->start_mark.line + 1, strfmt::Sprintf("exceeded max depth of %d", limits.max_depth));
        auto n = seq ? add(yaml::Kind::Sequence, *e, e->data.sequence_start.anchor, e->data.sequence_start.tag)
                     : add(yaml::Kind::Mapping, *e, e->data.mapping_start.anchor, e->data.mapping_start.tag);
        if (!n) return std::unexpected(n.error());
        (*n)->style = seq ? static_cast<int>(e->data.sequence_start.style) : static_cast<int>(e->data.mapping_start.style);
        (*n)->plain = (seq ? e->data.sequence_start.implicit : e->data.mapping_start.implicit) != 0;
        open.push_back(*n);
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        if (open.empty()) break;
        Node& n = *open.back();
        open.pop_back();
        n.close = at(e->start_mark);
        // A block collection ends where its last entry does; its end event stands at the
        // next token, past any comments between.
        bool block = n.style == YAML_BLOCK_SEQUENCE_STYLE || n.style == YAML_BLOCK_MAPPING_STYLE;
        n.end = block && !n.children.empty() ? n.children.back()->end : at(e->end_mark).index;
        break;
      }
    }
  }
}

const Node* resolved(const Node* n) { return n && n->kind == yaml::Kind::Alias ? n->target : n; }

bool isScalar(const Node* n, std::string_view value) {
  n = resolved(n);
  return n && n->kind == yaml::Kind::Scalar && n->value == value;
}

// A merge key as the configuration decoder reads it: a plain "<<", or one tagged !!merge.
bool isMergeKey(const Node* k) {
  return k && k->kind == yaml::Kind::Scalar && k->value == "<<" && (k->plain || k->tag == yaml::kMergeTag);
}

using Entry = std::pair<const Node*, const Node*>;

// A mapping's entries with its merge keys expanded; merged gets whether it had any, deep
// whether they chained beyond kMaxReach.
void entries(const Node* m, std::vector<Entry>& out, std::unordered_set<const Node*>& seen, bool& merged, bool& deep,
             int reach = 0) {
  m = resolved(m);
  if (!m || m->kind != yaml::Kind::Mapping || !seen.insert(m).second) return;
  if (reach > kMaxReach) {
    deep = true;
    return;
  }
  for (std::size_t i = 0; i + 1 < m->children.size(); i += 2) {
    const Node* k = m->children[i];
    const Node* v = m->children[i + 1];
    if (!isMergeKey(k)) {
      out.emplace_back(k, v);
      continue;
    }
    merged = true;
    const Node* from = resolved(v);
    if (from && from->kind == yaml::Kind::Sequence) {
      for (const Node* item : from->children) entries(item, out, seen, merged, deep, reach + 1);
    } else {
      entries(from, out, seen, merged, deep, reach + 1);
    }
  }
}

std::vector<Entry> entries(const Node* m, bool& merged, bool& deep) {
  std::vector<Entry> out;
  std::unordered_set<const Node*> seen;
  entries(m, out, seen, merged, deep);
  return out;
}

// A data or stringData mapping written as a direct entry of its object: the one shape the
// line rewrite handles.
struct Placement {
  const Node* object;
  std::size_t key;  // index of the key among the object's children; the value follows it
  std::string_view mask;
};

struct Secrets {
  std::unordered_map<const Node*, std::string_view> masks;  // each secret value, by node
  std::vector<Placement> placements;
  bool inPlace = true;  // every masked value sits in a Placement
  bool deep = false;    // some were beyond kMaxReach, so not every value may be known
};

class Finder {
 public:
  explicit Finder(Secrets& s) : s_(s) {}

  // An object: a Secret's values are masked, a List's items are objects too. impliedKind is
  // what a typed list's name says its items are.
  void object(const Node* n, std::string_view impliedKind = {}, int reach = 0) {
    n = resolved(n);
    if (!n || n->kind != yaml::Kind::Mapping || !objects_.insert(n).second) return;
    if (reach > kMaxReach) {
      s_.deep = true;
      return;
    }
    bool merged = false;
    auto es = entries(n, merged, s_.deep);
    bool hasKind = false, secret = false;
    std::vector<std::string_view> lists;
    for (const auto& [k, v] : es) {
      if (!isScalar(k, "kind")) continue;
      hasKind = true;
      const Node* kind = resolved(v);
      if (!kind || kind->kind != yaml::Kind::Scalar) continue;
      secret = secret || kind->value == kSecretKind;
      if (std::string_view(kind->value).ends_with(kListSuffix)) lists.push_back(kind->value);
    }
    secret = secret || (!hasKind && impliedKind == kSecretKind);
    if (secret) secretValues(n, es, merged);
    for (std::string_view list : lists) {
      std::string_view itemKind = list.substr(0, list.size() - kListSuffix.size());
      for (const auto& [k, v] : es) {
        const Node* items = resolved(v);
        if (!isScalar(k, "items") || !items || items->kind != yaml::Kind::Sequence) continue;
        for (const Node* item : items->children) object(item, itemKind, reach + 1);
      }
    }
  }

 private:
  void secretValues(const Node* object, const std::vector<Entry>& es, bool objectMerged) {
    for (std::size_t entry = 0; entry < es.size(); ++entry) {
      const auto& [k, v] = es[entry];
      bool data = isScalar(k, "data");
      if (!data && !isScalar(k, "stringData")) continue;
      std::string_view mask = data ? kMaskedData : kMaskedStringData;
      const Node* m = resolved(v);
      if (!m || m->kind != yaml::Kind::Mapping) continue;
      bool merged = false;
      auto values = entries(m, merged, s_.deep);
      if (values.empty()) continue;
      for (const auto& value : values) s_.masks.try_emplace(resolved(value.second), mask);
      bool keysPlain = std::all_of(values.begin(), values.end(),
                                   [](const Entry& e) { return e.first->kind == yaml::Kind::Scalar; });
      if (objectMerged || merged || m != v || !m->tag.empty() || !keysPlain || k->kind != yaml::Kind::Scalar) {
        s_.inPlace = false;
        continue;
      }
      // Without merge keys, the entries are the object's own children in turn.
      s_.placements.push_back({object, 2 * entry, mask});
    }
  }

  Secrets& s_;
  std::unordered_set<const Node*> objects_;
};

Secrets findSecrets(const Doc& doc) {
  Secrets s;
  Finder(s).object(doc.root);
  return s;
}

// A key as it can stand plain in block style without changing its meaning; otherwise quoted.
std::string keyText(std::string_view key) {
  static constexpr std::string_view kTyped[] = {"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"};
  bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9') && key[0] != '-';
  for (char c : key)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.');
  std::string lower;
  for (char c : key) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (auto word : kTyped) plain = plain && lower != word;
  return plain ? std::string(key) : strfmt::Sprintf("%q", key);
}

// Where the line of a mark begins, when only blanks stand before the mark on it; otherwise
// the mark itself. A column counts characters, so the blanks are checked byte by byte.
std::size_t lineStart(std::string_view text, const Mark& m) {
  if (m.column > m.index || m.index > text.size()) return m.index;
  std::string_view before = text.substr(m.index - m.column, m.column);
  return before.find_first_not_of(' ') == std::string_view::npos ? m.index - m.column : m.index;
}

// The line break the rewritten lines take: the stream's own, CR LF or LF.
std::string_view lineBreak(std::string_view text, std::size_t from) {
  std::size_t at = text.find_first_of("\r\n", from);
  return at != std::string_view::npos && text.substr(at, 2) == "\r\n" ? "\r\n" : "\n";
}

struct Edit {
  std::size_t begin, end;
  std::string text;
};

// The document's content with each placed mapping written again from its key up to the
// next entry of its object: key, then one line per entry with the mask. Nothing when a
// mapping's surroundings do not have the shape the rewrite needs.
std::optional<std::string> rewriteInPlace(std::string_view text, const Doc& doc, const Secrets& s) {
  if (doc.anchors || !s.inPlace) return std::nullopt;
  std::vector<Edit> edits;
  for (const Placement& p : s.placements) {
    const Node* object = p.object;
    const Node* key = object->children[p.key];
    const Node* value = object->children[p.key + 1];
    if (object->style != YAML_BLOCK_MAPPING_STYLE) return std::nullopt;
    // Only indentation and sequence indicators may stand before the key on its line, so that
    // its column is also the byte count of that run.
    const Mark& at = key->begin;
    if (at.column > at.index) return std::nullopt;
    if (text.substr(at.index - at.column, at.column).find_first_not_of(" -") != std::string_view::npos)
      return std::nullopt;
    const Mark& next = p.key + 2 < object->children.size() ? object->children[p.key + 2]->begin : object->close;
    std::size_t end = lineStart(text, next);
    if (value->end > end || at.index > end) return std::nullopt;

    std::string_view br = lineBreak(text, at.index);
    std::string indent(at.column + kEntryIndent, ' ');
    std::string out = keyText(key->value) + ":" + std::string(br);
    for (std::size_t i = 0; i + 1 < value->children.size(); i += 2)
      out += indent + keyText(value->children[i]->value) + ": " + std::string(p.mask) + std::string(br);
    edits.push_back({at.index, end, std::move(out)});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t from = doc.contentBegin;
  for (const Edit& e : edits) {
    if (e.begin < from || e.end > doc.contentEnd) return std::nullopt;
    out.append(text.substr(from, e.begin - from));
    out += e.text;
    from = e.end;
  }
  if (from > doc.contentEnd || doc.contentEnd > text.size()) return std::nullopt;
  out.append(text.substr(from, doc.contentEnd - from));
  return out;
}

class Emitter {
 public:
  Emitter() {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, &Emitter::write, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);  // no folding of long values
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  ~Emitter() { yaml_emitter_delete(&emitter_); }

  // The emitter takes the event in every case; false when it or its initialisation failed.
  bool emit(int initialised, yaml_event_t& e) { return initialised && yaml_emitter_emit(&emitter_, &e); }
  std::string_view problem() const {
    return emitter_.problem ? std::string_view(emitter_.problem) : std::string_view("the event was refused");
  }
  std::string& out() { return out_; }

 private:
  static int write(void* data, unsigned char* buffer, std::size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  }

  yaml_emitter_t emitter_{};
  std::string out_;
};

// An anchor or tag for libyaml: none when empty.
yaml_char_t* chars(const std::string& s) {
  return s.empty() ? nullptr : reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.c_str()));
}

// A scalar's text for libyaml, which takes it by length and never as a null pointer.
yaml_char_t* bytes(std::string_view s) {
  static char empty = 0;
  return reinterpret_cast<yaml_char_t*>(s.empty() ? &empty : const_cast<char*>(s.data()));
}

// Writes a document out again from its nodes, each secret value replaced by the mask
// (keeping its anchor, so that aliases to it show the mask too).
class Rewriter {
 public:
  explicit Rewriter(const Secrets& s) : s_(s) {}

  errors::Result<std::string> document(const Doc& doc) {
    yaml_event_t e;
    if (!emitter_.emit(yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING), e) ||
        !emitter_.emit(yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1), e) ||
        !node(doc.root) || !emitter_.emit(yaml_document_end_event_initialize(&e, 1), e) ||
        !emitter_.emit(yaml_stream_end_event_initialize(&e), e))
      return errors::Errorf("unable to write the document again: %s", emitter_.problem());
    return std::move(emitter_.out());
  }

 private:
  bool node(const Node* n) {
    yaml_event_t e;
    if (!n) return emitter_.emit(yaml_scalar_event_initialize(&e, nullptr, nullptr, bytes(""), 0, 1, 1,
                                                              YAML_ANY_SCALAR_STYLE), e);
    if (auto mask = s_.masks.find(n); mask != s_.masks.end()) {
      bool quoted = mask->second == kMaskedStringData || n->style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
      std::string_view value = mask->second == kMaskedStringData ? kMaskedStringValue : kMaskedData;
      return emitter_.emit(yaml_scalar_event_initialize(&e, chars(n->anchor), nullptr, bytes(value),
                                                        static_cast<int>(value.size()), 1, 1,
                                                        quoted ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_PLAIN_SCALAR_STYLE),
                           e);
    }
    switch (n->kind) {
      case yaml::Kind::Alias:
        return emitter_.emit(yaml_alias_event_initialize(&e, chars(n->value)), e);
      case yaml::Kind::Scalar:
        // An untagged scalar that cannot stay plain (a line break in it) is quoted without a
        // tag: its text is a string either way.
        return emitter_.emit(
            yaml_scalar_event_initialize(&e, chars(n->anchor), chars(n->tag), bytes(n->value),
                                         static_cast<int>(n->value.size()), n->plain, n->tag.empty() || n->quoted,
                                         static_cast<yaml_scalar_style_t>(n->style)),
            e);
      case yaml::Kind::Sequence:
        if (!emitter_.emit(yaml_sequence_start_event_initialize(&e, chars(n->anchor), chars(n->tag), n->plain,
                                                                static_cast<yaml_sequence_style_t>(n->style)),
                           e))
          return false;
        for (const Node* c : n->children)
          if (!node(c)) return false;
        return emitter_.emit(yaml_sequence_end_event_initialize(&e), e);
      case yaml::Kind::Mapping:
        if (!emitter_.emit(yaml_mapping_start_event_initialize(&e, chars(n->anchor), chars(n->tag), n->plain,
                                                               static_cast<yaml_mapping_style_t>(n->style)),
                           e))
          return false;
        for (const Node* c : n->children)
          if (!node(c)) return false;
        return emitter_.emit(yaml_mapping_end_event_initialize(&e), e);
    }
    return false;
  }

  const Secrets& s_;
  Emitter emitter_;
};

// Compares an original document with its masked form, both read through their aliases.
class Comparison {
 public:
  explicit Comparison(const Secrets& s) : s_(s) {}

  bool same(const Node* o, const Node* m, bool key = false, int reach = 0) {
    o = resolved(o);
    m = resolved(m);
    if (!o || !m) return o == m;
    if (reach > kMaxReach) return false;
    // Each pair once: aliases would otherwise repeat the work, or never end.
    if (!done_.insert({o, m}).second) return true;
    if (s_.masks.contains(o)) {
      if (m->kind == yaml::Kind::Scalar && (m->value == kMaskedData || m->value == kMaskedStringValue)) return true;
      leak_ = true;
      return false;
    }
    if (o->kind != m->kind || o->children.size() != m->children.size()) return false;
    if (o->kind == yaml::Kind::Scalar) {
      if (o->value != m->value) return false;
      // A key may be quoted where it stood plain (and the other way); it must stay what it was.
      if (key) return isMergeKey(o) == isMergeKey(m);
      return typeOf(*o) == typeOf(*m);
    }
    bool mapping = o->kind == yaml::Kind::Mapping;
    for (std::size_t i = 0; i < o->children.size(); ++i)
      if (!same(o->children[i], m->children[i], mapping && i % 2 == 0, reach + 1)) return false;
    return true;
  }
  bool leak() const { return leak_; }

 private:
  static std::string typeOf(const Node& n) {
    yaml::Node view;
    view.kind = yaml::Kind::Scalar;
    view.value = n.value;
    view.tag = n.tag;
    view.implicit = n.plain;
    auto r = yaml::Resolve(view);
    return r ? r->tag : "!invalid " + n.tag;
  }

  const Secrets& s_;
  std::set<std::pair<const Node*, const Node*>> done_;
  bool leak_ = false;
};

errors::Status compare(const Doc& original, const Secrets& s, const Doc& masked) {
  if (s.deep) return errors::Errorf("document %d: aliases reach too deep to find every secret value", original.number);
  Comparison c(s);
  if (c.same(original.root, masked.root)) return {};
  if (c.leak()) return errors::Errorf("document %d: a secret value would be left in the output", original.number);
  return errors::Errorf("document %d: masking would change more than the secret values", original.number);
}

// A document's content, written again, read on its own.
errors::Status check(const Doc& original, const Secrets& s, std::string_view content) {
  auto docs = parse(content);
  if (!docs) return errors::Errorf("document %d: masking would break the document", original.number);
  if (docs->size() != 1) return errors::Errorf("document %d: masking would split the document", original.number);
  return compare(original, s, *docs->front());
}

errors::Status checkAll(const Docs& originals, const std::vector<Secrets>& secrets, std::string_view masked) {
  auto docs = parse(masked);
  if (!docs) return errors::Errorf("masking would break the stream: %v", docs.error());
  if (docs->size() != originals.size())
    return errors::Errorf("masking would turn %d documents into %d", originals.size(), docs->size());
  for (std::size_t i = 0; i < originals.size(); ++i)
    if (auto st = compare(*originals[i], secrets[i], *(*docs)[i]); !st) return st;
  return {};
}

// The document's content with its secret values masked: rewritten in place where that
// reads back as it should, otherwise written out again whole.
errors::Result<std::string> maskDocument(std::string_view stream, const Doc& doc, const Secrets& s) {
  if (auto content = rewriteInPlace(stream, doc, s); content && check(doc, s, *content)) return *content;
  auto written = Rewriter(s).document(doc);
  if (!written) return errors::Errorf("document %d: %v", doc.number, written.error());
  // After "---" the document starts on a line of its own.
  std::string content = doc.explicitStart ? "\n" + *written : *written;
  if (auto st = check(doc, s, content); !st) return std::unexpected(st.error());
  return content;
}

}  // namespace

errors::Result<std::string> MaskSecrets(std::string_view stream) {
  auto docs = parse(stream);
  if (!docs) return std::unexpected(docs.error());
  std::vector<Secrets> secrets;
  std::string out;
  out.reserve(stream.size());
  std::size_t from = 0;
  for (const auto& doc : *docs) {
    secrets.push_back(findSecrets(*doc));
    if (secrets.back().masks.empty() && !secrets.back().deep) continue;
    if (doc->contentBegin < from || doc->contentEnd < doc->contentBegin || doc->contentEnd > stream.size())
      return errors::Errorf("document %d: cannot tell where the document is written", doc->number);
    auto content = maskDocument(stream, *doc, secrets.back());
    if (!content) return std::unexpected(content.error());
    out.append(stream.substr(from, doc->contentBegin - from));
    out += *content;
    from = doc->contentEnd;
  }
  out.append(stream.substr(from));
  if (auto st = checkAll(*docs, secrets, out); !st) return std::unexpected(st.error());
  return out;
}

errors::Status CheckMasked(std::string_view stream, std::string_view masked) {
  auto docs = parse(stream);
  if (!docs) return std::unexpected(docs.error());
  std::vector<Secrets> secrets;
  for (const auto& doc : *docs) secrets.push_back(findSecrets(*doc));
  return checkAll(*docs, secrets, masked);
}

}  // namespace cmd
