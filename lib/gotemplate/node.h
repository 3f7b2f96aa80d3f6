// The parse tree. Every node keeps its byte offset in the template text and prints back to
// template source, which is what execution errors quote as their context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gotemplate/function.h"

namespace gotemplate {

enum class NodeType {
  Text,
  Action,
  Bool,
  Chain,
  Command,
  Dot,
  Field,
  Identifier,
  If,
  List,
  Nil,
  Number,
  Pipe,
  Range,
  String,
  Template,
  Variable,
  With,
  Comment,
  Break,
  Continue,
  End,   // only while parsing
  Else,  // only while parsing
};

struct Node {
  Node(NodeType t, std::size_t p) : type(t), pos(p) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual void WriteTo(std::string& out) const = 0;
  std::string String() const {
    std::string s;
    WriteTo(s);
    return s;
  }
  NodeType type;
  std::size_t pos;
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
  explicit ListNode(std::size_t p) : Node(NodeType::List, p) {}
  void WriteTo(std::string& out) const override;
  std::vector<NodePtr> nodes;
};

struct TextNode : Node {
  TextNode(std::size_t p, std::string t) : Node(NodeType::Text, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += text; }
  std::string text;
};

struct CommentNode : Node {
  CommentNode(std::size_t p, std::string t) : Node(NodeType::Comment, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += "{{" + text + "}}"; }
  std::string text;
};

struct VariableNode : Node {
  VariableNode(std::size_t p, std::vector<std::string> i) : Node(NodeType::Variable, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override;
  std::vector<std::string> ident;  // "$x" then field names
};

struct CommandNode;

struct PipeNode : Node {
  // Out of line, where CommandNode is complete: both need the destructor of `cmds`.
  PipeNode(std::size_t p, int l);
  ~PipeNode() override;
  void WriteTo(std::string& out) const override;
  int line;
  bool isAssign = false;
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct ActionNode : Node {
  ActionNode(std::size_t p, int l, std::unique_ptr<PipeNode> pp) : Node(NodeType::Action, p), line(l), pipe(std::move(pp)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
};

struct CommandNode : Node {
  explicit CommandNode(std::size_t p) : Node(NodeType::Command, p) {}
  void WriteTo(std::string& out) const override;
  std::vector<NodePtr> args;
};

struct IdentifierNode : Node {
  IdentifierNode(std::size_t p, std::string i) : Node(NodeType::Identifier, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override { out += ident; }
  std::string ident;
  // Resolved when parsing; builtins are flagged so that and/or can short-circuit.
  std::shared_ptr<const Function> fn;
  bool builtin = false;
};

struct DotNode : Node {
  explicit DotNode(std::size_t p) : Node(NodeType::Dot, p) {}
  void WriteTo(std::string& out) const override { out += "."; }
};

struct NilNode : Node {
  explicit NilNode(std::size_t p) : Node(NodeType::Nil, p) {}
  void WriteTo(std::string& out) const override { out += "nil"; }
};

struct FieldNode : Node {
  FieldNode(std::size_t p, std::vector<std::string> i) : Node(NodeType::Field, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override;
  std::vector<std::string> ident;
};

struct ChainNode : Node {
  ChainNode(std::size_t p, NodePtr n) : Node(NodeType::Chain, p), node(std::move(n)) {}
  void WriteTo(std::string& out) const override;
  NodePtr node;
  std::vector<std::string> fields;
};

struct BoolNode : Node {
  BoolNode(std::size_t p, bool t) : Node(NodeType::Bool, p), value(t) {}
  void WriteTo(std::string& out) const override { out += value ? "true" : "false"; }
  bool value;
};

struct NumberNode : Node {
  NumberNode(std::size_t p, std::string t) : Node(NodeType::Number, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += text; }
  bool isInt = false, isUint = false, isFloat = false, isComplex = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string text;
};

struct StringNode : Node {
  StringNode(std::size_t p, std::string q, std::string t) : Node(NodeType::String, p), quoted(std::move(q)), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += quoted; }
  std::string quoted;
  std::string text;
};

struct EndNode : Node {
  explicit EndNode(std::size_t p) : Node(NodeType::End, p) {}
  void WriteTo(std::string& out) const override { out += "{{end}}"; }
};

struct ElseNode : Node {
  ElseNode(std::size_t p, int l) : Node(NodeType::Else, p), line(l) {}
  void WriteTo(std::string& out) const override { out += "{{else}}"; }
  int line;
};

struct BreakNode : Node {
  BreakNode(std::size_t p, int l) : Node(NodeType::Break, p), line(l) {}
  void WriteTo(std::string& out) const override { out += "{{break}}"; }
  int line;
};

struct ContinueNode : Node {
  ContinueNode(std::size_t p, int l) : Node(NodeType::Continue, p), line(l) {}
  void WriteTo(std::string& out) const override { out += "{{continue}}"; }
  int line;
};

// if, range and with share their shape.
struct BranchNode : Node {
  BranchNode(NodeType t, std::size_t p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> elseList;
};

struct TemplateNode : Node {
  TemplateNode(std::size_t p, int l, std::string n, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::Template, p), line(l), name(std::move(n)), pipe(std::move(pp)) {}
  void WriteTo(std::string& out) const override;
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;
};

// Go's IsEmptyTree: only blanks and comments, so a later definition may replace it.
bool IsEmptyTree(const Node* n);

}  // namespace gotemplate
