// The document tree: what the parser keeps of a YAML text. Aliases are not expanded here;
// an alias node points at its anchored node, so the tree stays as small as the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace yaml {

enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, Alias };

struct Node {
  Kind kind = Kind::Scalar;
  // A scalar written plain and without a tag: the only kind whose type is resolved from
  // its text. Quoted and block scalars are always text.
  bool implicit = false;
  int line = 0;       // 1-based line where the node starts
  std::string tag;    // explicit tag in long form ("tag:yaml.org,2002:str"), or empty
  std::string value;  // scalar text; for an alias, the anchor name
  std::vector<const Node*> children;  // sequence items; mapping key, value, key, value, ...
  const Node* alias = nullptr;        // the anchored node an alias refers to
};

struct Document {
  std::unique_ptr<std::deque<Node>> nodes = std::make_unique<std::deque<Node>>();
  const Node* root = nullptr;  // null when the text holds no document
};

// Bounds on what one text may cost. The defaults stay far above any hand-written
// configuration (a thousand environments take well under a megabyte and six levels) and
// keep the worst crafted text to about a second: libyaml's work per token grows with the
// nesting of flow collections, so depth and size together bound the time.
struct Limits {
  std::size_t max_bytes = 8u << 20;  // size of the text
  int max_depth = 100;               // nesting of sequences and mappings
  std::size_t max_nodes = 1000000;   // nodes in the tree, aliases counted once
};

}  // namespace yaml
