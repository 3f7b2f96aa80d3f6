#include "yaml/parse.h"

#include <yaml.h>

#include <string>
#include <unordered_map>

#include "strfmt/strfmt.h"

namespace yaml {
namespace {

// Owns one libyaml event for the length of a loop turn.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { reset(); }
  yaml_event_t* get() {
    reset();
    held_ = true;
    return &event_;
  }
  void reset() {
    if (held_) yaml_event_delete(&event_);
    held_ = false;
  }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_{};
  bool held_ = false;
};

class Parser {
 public:
  Parser() { yaml_parser_initialize(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() { yaml_parser_delete(&parser_); }
  yaml_parser_t* operator->() { return &parser_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
};

std::unexpected<Error> syntaxError(int line, std::string_view problem) {
  if (problem.empty()) problem = "unknown problem parsing YAML content";
  if (line > 0) return Errorf("yaml: line %d: %s", line, problem);
  return Errorf("yaml: %s", problem);
}

std::unexpected<Error> parserError(const yaml_parser_t& p) {
  // Reader errors (bad encoding, control characters) carry a byte offset, not a mark.
  int line = 0;
  if (p.error == YAML_SCANNER_ERROR || p.error == YAML_PARSER_ERROR) {
    line = static_cast<int>(p.problem_mark.line) + 1;
  }
  return syntaxError(line, p.problem ? p.problem : "");
}

std::string text(const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

int lineOf(const yaml_event_t& e) { return static_cast<int>(e.start_mark.line) + 1; }

}  // namespace

Status CheckSize(std::size_t bytes, const Limits& limits) {
  if (bytes > limits.max_bytes) {
    return Errorf("yaml: input of %d bytes is larger than the limit of %d bytes", bytes, limits.max_bytes);
  }
  return {};
}

Result<Document> Parse(std::string_view input, const Limits& limits) {
  if (auto st = CheckSize(input.size(), limits); !st) return std::unexpected(st.error());
  Parser parser;
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(input.data()), input.size());

  Document doc;
  std::unordered_map<std::string, const Node*> anchors;
  std::vector<Node*> open;  // sequences and mappings not yet closed, innermost last
  Event event;

  auto add = [&](Kind kind, const yaml_event_t& e, const yaml_char_t* anchor,
                 const yaml_char_t* tag) -> Result<Node*> {
    if (doc.nodes->size() >= limits.max_nodes) {
      return syntaxError(lineOf(e), strfmt::Sprintf("document has more than %d nodes", limits.max_nodes));
    }
    Node& n = doc.nodes->emplace_back();
    n.kind = kind;
    n.line = lineOf(e);
    n.tag = text(tag);
    // Registered before the children are read, so an alias inside its own anchored node
    // resolves (and the decoder reports the cycle).
    if (anchor) anchors[text(anchor)] = &n;
    if (open.empty()) {
      if (!doc.root) doc.root = &n;
    } else {
      open.back()->children.push_back(&n);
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
        return doc;
      case YAML_DOCUMENT_START_EVENT:
        break;
      case YAML_DOCUMENT_END_EVENT:
        // The rest of the stream is never read.
        return doc;
      case YAML_ALIAS_EVENT: {
        auto target = anchors.find(text(e->data.alias.anchor));
        if (target == anchors.end()) {
          return syntaxError(lineOf(*e), strfmt::Sprintf("unknown anchor '%s' referenced", text(e->data.alias.anchor)));
        }
        auto n = add(Kind::Alias, *e, nullptr, nullptr);
        if (!n) return std::unexpected(n.error());
        (*n)->value = target->first;
        (*n)->alias = target->second;
        break;
      }
      case YAML_SCALAR_EVENT: {
        auto n = add(Kind::Scalar, *e, e->data.scalar.anchor, e->data.scalar.tag);
        if (!n) return std::unexpected(n.error());
        (*n)->value.assign(reinterpret_cast<const char*>(e->data.scalar.value), e->data.scalar.length);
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
        open.push_back(*n);
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (!open.empty()) open.pop_back();
        break;
      case YAML_NO_EVENT:
        return doc;
    }
  }
}

}  // namespace yaml
