// The document tree: what the parser keeps of a YAML text. Aliases are not expanded here;
// an alias node points at its anchored node, so the tree stays as small as the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace yaml {

enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, Alias };

// Kept small: a configuration file becomes tens of thousands of these. Texts point into
// the document's own storage, and children are linked rather than held in a vector.
struct Node {
  int line = 0;            // 1-based line where the node starts
  std::uint32_t size = 0;  // number of children (a mapping counts keys and values)
  Kind kind = Kind::Scalar;
  // A scalar written plain and without a tag: the only kind whose type is resolved from
  // its text. Quoted and block scalars are always text.
  bool implicit = false;
  std::string_view tag;    // explicit tag in long form ("tag:yaml.org,2002:str"), or empty
  std::string_view value;  // scalar text; for an alias, the anchor name
  const Node* first = nullptr;  // first child: sequence item, or mapping key then its value
  const Node* next = nullptr;   // next sibling
  const Node* alias = nullptr;  // the anchored node an alias refers to

  // The i-th child, by walking the siblings.
  const Node* child(std::size_t i) const {
    const Node* c = first;
    while (c && i--) c = c->next;
    return c;
  }
};

// Owns the nodes and the texts they point into.
class Storage {
 public:
  Node& add() { return nodes_.emplace_back(); }
  std::size_t nodes() const { return nodes_.size(); }
  std::string_view text(const char* data, std::size_t size);

 private:
  std::deque<Node> nodes_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

struct Document {
  std::unique_ptr<Storage> storage = std::make_unique<Storage>();
  const Node* root = nullptr;  // null when the text holds no document
};

// Bounds on what one text may cost. The defaults stay far above any hand-written
// configuration (a thousand environments take well under a megabyte and six levels) and
// keep the worst crafted text to a couple of seconds: libyaml's work per token grows with the
// nesting of flow collections, so depth and size together bound the time.
struct Limits {
  std::size_t max_bytes = 8u << 20;  // size of the text
  int max_depth = 100;               // nesting of sequences and mappings
  std::size_t max_nodes = 1000000;   // nodes in the tree, aliases counted once
};

}  // namespace yaml
