#include "yaml/parse.h"

#include <yaml.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "strfmt/strfmt.h"
#include "yaml/handles.h"

namespace yaml {
namespace {

std::unexpected<errors::Error> syntaxError(int line, std::string_view problem) {
  if (problem.empty()) problem = "unknown problem parsing YAML content";
  if (line > 0) return errors::Errorf("yaml: line %d: %s", line, problem);
  return errors::Errorf("yaml: %s", problem);
}

std::unexpected<errors::Error> parserError(const yaml_parser_t& p) {
  // Reader errors (bad encoding, control characters) carry a byte offset, not a mark.
  int line = 0;
  if (p.error == YAML_SCANNER_ERROR || p.error == YAML_PARSER_ERROR) {
    line = static_cast<int>(p.problem_mark.line) + 1;
  }
  return syntaxError(line, p.problem ? p.problem : "");
}

std::string text(const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

std::string_view keep(Storage& storage, const yaml_char_t* s) {
  if (!s) return {};
  const char* c = reinterpret_cast<const char*>(s);
  return storage.text(c, std::strlen(c));
}

int lineOf(const yaml_event_t& e) { return static_cast<int>(e.start_mark.line) + 1; }

errors::Status checkSize(std::size_t bytes, const Limits& limits) {
  if (bytes > limits.max_bytes) {
    return errors::Errorf("yaml: input of %d bytes is larger than the limit of %d bytes", bytes, limits.max_bytes);
  }
  return {};
}

}  // namespace

std::string_view Storage::text(const char* data, std::size_t size) {
  if (size == 0) return {};
  constexpr std::size_t kBlock = 64 * 1024;
  if (size > left_) {
    // Texts larger than a quarter block get a block of their own, so little is wasted.
    if (size > kBlock / 4) {
      blocks_.push_back(std::make_unique<char[]>(size));
      std::memcpy(blocks_.back().get(), data, size);
      return {blocks_.back().get(), size};
    }
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    free_ = blocks_.back().get();
    left_ = kBlock;
  }
  std::memcpy(free_, data, size);
  std::string_view kept(free_, size);
  free_ += size;
  left_ -= size;
  return kept;
}

namespace {

// Reads the documents of input in turn; with all unset, stops after the first. Each document
// has its own storage, anchors and node limit, as YAML scopes anchors to their document.
errors::Result<std::vector<Document>> parseDocuments(std::string_view input, const Limits& limits, bool all) {
  if (auto st = checkSize(input.size(), limits); !st) return std::unexpected(st.error());
  Parser parser;
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(input.data()), input.size());

  std::vector<Document> docs;
  Document doc;
  Storage* storagePtr = doc.storage.get();
  std::unordered_map<std::string, const Node*> anchors;
  // Sequences and mappings not yet closed, innermost last, each with its last child.
  struct Open {
    Node* node;
    Node* last;
  };
  std::vector<Open> open;
  Event event;

  auto add = [&](Kind kind, const yaml_event_t& e, const yaml_char_t* anchor,
                 const yaml_char_t* tag) -> errors::Result<Node*> {
    Storage& storage = *storagePtr;
    if (storage.nodes() >= limits.max_nodes) {
      return syntaxError(lineOf(e), strfmt::Sprintf("document has more than %d nodes", limits.max_nodes));
    }
    Node& n = storage.add();
    n.kind = kind;
    n.line = lineOf(e);
    n.tag = keep(storage, tag);
    // Registered before the children are read, so an alias inside its own anchored node
    // resolves (and the decoder reports the cycle).
    if (anchor) anchors[text(anchor)] = &n;
    if (open.empty()) {
      if (!doc.root) doc.root = &n;
    } else {
      Open& parent = open.back();
      if (parent.last) {
        parent.last->next = &n;
      } else {
        parent.node->first = &n;
      }
      parent.last = &n;
      parent.node->size++;
    }
    return &n;
  };

  while (true) {
    yaml_event_t* e = event.get();
    if (!yaml_parser_parse(parser.get(), e)) return parserError(*parser.get());
    switch (e->type) {
      case YAML_STREAM_START_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        if (!all) docs.push_back(std::move(doc));
        return docs;
      case YAML_DOCUMENT_START_EVENT:
        break;
      case YAML_DOCUMENT_END_EVENT:
        docs.push_back(std::move(doc));
        // Without all, the rest of the stream is never read.
        if (!all) return docs;
        doc = Document{};
        storagePtr = doc.storage.get();
        anchors.clear();
        break;
      case YAML_ALIAS_EVENT: {
        auto target = anchors.find(text(e->data.alias.anchor));
        if (target == anchors.end()) {
          return syntaxError(lineOf(*e), strfmt::Sprintf("unknown anchor '%s' referenced", text(e->data.alias.anchor)));
        }
        auto n = add(Kind::Alias, *e, nullptr, nullptr);
        if (!n) return std::unexpected(n.error());
        (*n)->value = storagePtr->text(target->first.data(), target->first.size());
        (*n)->alias = target->second;
        break;
      }
      case YAML_SCALAR_EVENT: {
        auto n = add(Kind::Scalar, *e, e->data.scalar.anchor, e->data.scalar.tag);
        if (!n) return std::unexpected(n.error());
        (*n)->value = storagePtr->text(reinterpret_cast<const char*>(e->data.scalar.value), e->data.scalar.length);
        (*n)->implicit = e->data.scalar.plain_implicit != 0;
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool seq = e->type == YAML_SEQUENCE_START_EVENT;
        if (static_cast<int>(open.size()) >= limits.max_depth) {
          return syntaxError(lineOf(*e), strfmt::Sprintf("exceeded max depth of %d", limits.max_depth));
        }
        auto n = seq ? add(Kind::Sequence, *e, e->data.sequence_start.anchor, e->data.sequence_start.tag)
                     : add(Kind::Mapping, *e, e->data.mapping_start.anchor, e->data.mapping_start.tag);
        if (!n) return std::unexpected(n.error());
        open.push_back({*n, nullptr});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (!open.empty()) open.pop_back();
        break;
      case YAML_NO_EVENT:
        if (!all) docs.push_back(std::move(doc));
        return docs;
    }
  }
}

}  // namespace

errors::Result<Document> Parse(std::string_view input, const Limits& limits) {
  auto docs = parseDocuments(input, limits, false);
  if (!docs) return std::unexpected(docs.error());
  if (docs->empty()) return Document{};
  return std::move(docs->front());
}

errors::Result<std::vector<Document>> ParseStream(std::string_view input, const Limits& limits) {
  return parseDocuments(input, limits, true);
}

}  // namespace yaml
