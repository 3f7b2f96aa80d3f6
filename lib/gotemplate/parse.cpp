#include "gotemplate/parse.h"

#include <algorithm>

#include "gotemplate/lex.h"
#include "gotemplate/stack_guard.h"
#include "gotemplate/strconv.h"
#include "strfmt/strfmt.h"

namespace gotemplate {
namespace {

struct ParseError {
  std::string message;
};

// Per-tree parsing state: a {{define}} or {{block}} body starts afresh with only "$".
struct TreeState {
  std::shared_ptr<Tree> tree;
  std::vector<std::string> vars{"$"};
  int rangeDepth = 0;
  int actionLine = 0;
};

class Parser {
 public:
  Parser(const std::string& name, std::shared_ptr<const std::string> text, const FuncMap& funcs, const FuncMap& builtins)
      : name_(name),
        text_(std::move(text)),
        funcs_(funcs),
        builtins_(builtins),
        lex_(*text_, !hasFunction("break"), !hasFunction("continue")) {}

  TreeSet Run() {
    TreeState top;
    top.tree = newTree(name_);
    cur_ = &top;
    top.tree->root = std::make_unique<ListNode>(peek().pos);
    while (peek().type != ItemType::Eof) {
      if (peek().type == ItemType::LeftDelim) {
        Item delim = next();
        if (nextNonSpace().type == ItemType::Define) {
          parseDefinition();
          cur_ = &top;
          continue;
        }
        backup2(delim);
      }
      NodePtr n = textOrAction();
      if (n->type == NodeType::End || n->type == NodeType::Else) errorf("unexpected " + n->String());
      top.tree->root->nodes.push_back(std::move(n));
    }
    add(top);
    return std::move(set_);
  }

 private:
  std::shared_ptr<Tree> newTree(const std::string& n) {
    auto t = std::make_shared<Tree>();
    t->name = n;
    t->parseName = name_;
    t->text = text_;
    return t;
  }

  bool hasFunction(const std::string& n) const { return funcs_.contains(n) || builtins_.contains(n); }

  [[noreturn]] void errorf(const std::string& msg) {
    throw ParseError{strfmt::Sprintf("template: %s:%d: %s", name_, token_[0].line, msg)};
  }

  Item next() {
    if (peekCount_ > 0) {
      peekCount_--;
    } else {
      token_[0] = lex_.Next();
    }
    return token_[peekCount_];
  }
  void backup() { peekCount_++; }
  void backup2(Item t1) {
    token_[1] = std::move(t1);
    peekCount_ = 2;
  }
  void backup3(Item t2, Item t1) {
    token_[1] = std::move(t1);
    token_[2] = std::move(t2);
    peekCount_ = 3;
  }
  Item peek() {
    if (peekCount_ > 0) return token_[peekCount_ - 1];
    peekCount_ = 1;
    token_[0] = lex_.Next();
    return token_[0];
  }
  Item nextNonSpace() {
    Item t;
    do {
      t = next();
    } while (t.type == ItemType::Space);
    return t;
  }
  Item peekNonSpace() {
    Item t = nextNonSpace();
    backup();
    return t;
  }
  Item expect(ItemType expected, const std::string& context) {
    Item t = nextNonSpace();
    if (t.type != expected) unexpected(t, context);
    return t;
  }
  Item expectOneOf(ItemType e1, ItemType e2, const std::string& context) {
    Item t = nextNonSpace();
    if (t.type != e1 && t.type != e2) unexpected(t, context);
    return t;
  }
  [[noreturn]] void unexpected(const Item& t, const std::string& context) {
    if (t.type == ItemType::Error) {
      std::string extra;
      if (cur_->actionLine != 0 && cur_->actionLine != t.line) {
        extra = strfmt::Sprintf(" in action started at %s:%d", name_, cur_->actionLine);
        if (t.error.ends_with(" action")) extra = extra.substr(std::string(" in action").size());
      }
      errorf(t.error + extra);
    }
    errorf("unexpected " + t.Describe() + " in " + context);
  }

  struct DepthGuard {
    explicit DepthGuard(Parser* p) : p_(p) {
      if (++p_->depth_ > kMaxParseDepth || p_->stack_.Exhausted()) p_->errorf(strfmt::Sprintf("exceeded maximum nesting depth (%d)", kMaxParseDepth));
    }
    ~DepthGuard() { p_->depth_--; }
    Parser* p_;
  };

  void add(TreeState& st) {
    auto it = set_.find(st.tree->name);
    if (it == set_.end() || IsEmptyTree(it->second->root.get())) {
      set_[st.tree->name] = st.tree;
      return;
    }
    if (!IsEmptyTree(st.tree->root.get())) {
      errorf(strfmt::Sprintf("template: multiple definition of template %q", st.tree->name));
    }
  }

  void parseDefinition() {
    const std::string context = "define clause";
    TreeState st;
    st.tree = newTree("definition");
    TreeState* outer = cur_;
    cur_ = &st;
    Item name = expectOneOf(ItemType::String, ItemType::RawString, context);
    auto unq = Unquote(name.val);
    if (!unq) errorf("invalid syntax");
    st.tree->name = *unq;
    expect(ItemType::RightDelim, context);
    NodePtr end;
    st.tree->root = itemList(&end);
    if (end->type != NodeType::End) errorf("unexpected " + end->String() + " in " + context);
    add(st);
    cur_ = outer;
  }

  std::unique_ptr<ListNode> itemList(NodePtr* next) {
    DepthGuard guard(this);
    auto list = std::make_unique<ListNode>(peekNonSpace().pos);
    while (peekNonSpace().type != ItemType::Eof) {
      NodePtr n = textOrAction();
      if (n->type == NodeType::End || n->type == NodeType::Else) {
        *next = std::move(n);
        return list;
      }
      list->nodes.push_back(std::move(n));
    }
    errorf("unexpected EOF");
  }

  NodePtr textOrAction() {
    Item t = nextNonSpace();
    switch (t.type) {
      case ItemType::Text:
        return std::make_unique<TextNode>(t.pos, std::string(t.val));
      case ItemType::LeftDelim: {
        int saved = cur_->actionLine;
        cur_->actionLine = t.line;
        NodePtr n = action();
        cur_->actionLine = 0;
        (void)saved;
        return n;
      }
      case ItemType::Comment:
        return std::make_unique<CommentNode>(t.pos, std::string(t.val));
      default:
        unexpected(t, "input");
    }
  }

  NodePtr action() {
    Item t = nextNonSpace();
    switch (t.type) {
      case ItemType::Block:
        return blockControl();
      case ItemType::Break:
        return breakControl(t.pos, t.line);
      case ItemType::Continue:
        return continueControl(t.pos, t.line);
      case ItemType::Else:
        return elseControl();
      case ItemType::End:
        return endControl();
      case ItemType::If:
        return branchControl(NodeType::If, "if");
      case ItemType::Range:
        return branchControl(NodeType::Range, "range");
      case ItemType::Template:
        return templateControl();
      case ItemType::With:
        return branchControl(NodeType::With, "with");
      default:
        break;
    }
    backup();
    Item tok = peek();
    auto pipe = pipeline("command", ItemType::RightDelim);
    return std::make_unique<ActionNode>(tok.pos, tok.line, std::move(pipe));
  }

  NodePtr breakControl(std::size_t pos, int line) {
    Item t = nextNonSpace();
    if (t.type != ItemType::RightDelim) unexpected(t, "{{break}}");
    if (cur_->rangeDepth == 0) errorf("{{break}} outside {{range}}");
    return std::make_unique<BreakNode>(pos, line);
  }

  NodePtr continueControl(std::size_t pos, int line) {
    Item t = nextNonSpace();
    if (t.type != ItemType::RightDelim) unexpected(t, "{{continue}}");
    if (cur_->rangeDepth == 0) errorf("{{continue}} outside {{range}}");
    return std::make_unique<ContinueNode>(pos, line);
  }

  std::unique_ptr<PipeNode> pipeline(const std::string& context, ItemType end) {
    DepthGuard guard(this);
    Item tok = peekNonSpace();
    auto pipe = std::make_unique<PipeNode>(tok.pos, tok.line);
    for (;;) {
      Item v = peekNonSpace();
      if (v.type != ItemType::Variable) break;
      next();
      // "$x foo" needs three items of look-ahead to tell an argument from a declaration.
      Item afterVariable = peek();
      Item nx = peekNonSpace();
      if (nx.type == ItemType::Assign || nx.type == ItemType::Declare) {
        pipe->isAssign = nx.type == ItemType::Assign;
        nextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, std::vector<std::string>{std::string(v.val)}));
        cur_->vars.emplace_back(v.val);
      } else if (nx.type == ItemType::Char && nx.val == ",") {
        nextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, std::vector<std::string>{std::string(v.val)}));
        cur_->vars.emplace_back(v.val);
        if (context == "range" && pipe->decl.size() < 2) {
          ItemType pt = peekNonSpace().type;
          if (pt == ItemType::Variable || pt == ItemType::RightDelim || pt == ItemType::RightParen) continue;
          errorf("range can only initialize variables");
        }
        errorf("too many declarations in " + context);
      } else if (afterVariable.type == ItemType::Space) {
        backup3(v, afterVariable);
      } else {
        backup2(v);
      }
      break;
    }
    for (;;) {
      Item t = nextNonSpace();
      if (t.type == end) {
        checkPipeline(*pipe, context);
        return pipe;
      }
      switch (t.type) {
        case ItemType::Bool:
        case ItemType::CharConstant:
        case ItemType::Complex:
        case ItemType::Dot:
        case ItemType::Field:
        case ItemType::Identifier:
        case ItemType::Number:
        case ItemType::Nil:
        case ItemType::RawString:
        case ItemType::String:
        case ItemType::Variable:
        case ItemType::LeftParen:
          backup();
          pipe->cmds.push_back(command());
          break;
        default:
          unexpected(t, context);
      }
    }
  }

  void checkPipeline(const PipeNode& pipe, const std::string& context) {
    if (pipe.cmds.empty()) errorf("missing value for " + context);
    for (std::size_t i = 1; i < pipe.cmds.size(); i++) {
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::Bool:
        case NodeType::Dot:
        case NodeType::Nil:
        case NodeType::Number:
        case NodeType::String:
          errorf(strfmt::Sprintf("non executable command in pipeline stage %d", i + 1));
        default:
          break;
      }
    }
  }

  NodePtr branchControl(NodeType type, const std::string& context) {
    std::size_t mark = cur_->vars.size();
    auto node = std::make_unique<BranchNode>(type, 0, 0);
    node->pipe = pipeline(context, ItemType::RightDelim);
    node->pos = node->pipe->pos;
    node->line = node->pipe->line;
    if (type == NodeType::Range) cur_->rangeDepth++;
    NodePtr next;
    node->list = itemList(&next);
    if (type == NodeType::Range) cur_->rangeDepth--;
    if (next->type == NodeType::Else) {
      // "{{else if x}}" and "{{else with x}}" stand for "{{else}}{{if x}}...{{end}}{{end}}"
      // with the inner {{end}} shared.
      ItemType chained = type == NodeType::If ? ItemType::If : type == NodeType::With ? ItemType::With : ItemType::Eof;
      if (chained != ItemType::Eof && peek().type == chained) {
        next_();
        node->elseList = std::make_unique<ListNode>(next->pos);
        node->elseList->nodes.push_back(branchControl(type, context));
      } else {
        node->elseList = itemList(&next);
        if (next->type != NodeType::End) errorf("expected end; found " + next->String());
      }
    }
    cur_->vars.resize(mark);
    return node;
  }
  void next_() { next(); }

  NodePtr endControl() { return std::make_unique<EndNode>(expect(ItemType::RightDelim, "end").pos); }

  NodePtr elseControl() {
    Item p = peekNonSpace();
    if (p.type == ItemType::If || p.type == ItemType::With) return std::make_unique<ElseNode>(p.pos, p.line);
    Item t = expect(ItemType::RightDelim, "else");
    return std::make_unique<ElseNode>(t.pos, t.line);
  }

  std::string parseTemplateName(const Item& t, const std::string& context) {
    if (t.type != ItemType::String && t.type != ItemType::RawString) unexpected(t, context);
    auto s = Unquote(t.val);
    if (!s) errorf("invalid syntax");
    return *s;
  }

  NodePtr blockControl() {
    const std::string context = "block clause";
    Item t = nextNonSpace();
    std::string name = parseTemplateName(t, context);
    auto pipe = pipeline(context, ItemType::RightDelim);
    TreeState st;
    st.tree = newTree(name);
    TreeState* outer = cur_;
    cur_ = &st;
    NodePtr end;
    st.tree->root = itemList(&end);
    if (end->type != NodeType::End) errorf("unexpected " + end->String() + " in " + context);
    add(st);
    cur_ = outer;
    return std::make_unique<TemplateNode>(t.pos, t.line, name, std::move(pipe));
  }

  NodePtr templateControl() {
    const std::string context = "template clause";
    Item t = nextNonSpace();
    std::string name = parseTemplateName(t, context);
    std::unique_ptr<PipeNode> pipe;
    if (nextNonSpace().type != ItemType::RightDelim) {
      backup();
      pipe = pipeline(context, ItemType::RightDelim);
    }
    return std::make_unique<TemplateNode>(t.pos, t.line, name, std::move(pipe));
  }

  std::unique_ptr<CommandNode> command() {
    auto cmd = std::make_unique<CommandNode>(peekNonSpace().pos);
    for (;;) {
      peekNonSpace();
      NodePtr op = operand();
      if (op) cmd->args.push_back(std::move(op));
      Item t = next();
      if (t.type == ItemType::Space) continue;
      if (t.type == ItemType::RightDelim || t.type == ItemType::RightParen) {
        backup();
      } else if (t.type != ItemType::Pipe) {
        unexpected(t, "operand");
      }
      break;
    }
    if (cmd->args.empty()) errorf("empty command");
    return cmd;
  }

  NodePtr operand() {
    NodePtr node = term();
    if (!node) return nullptr;
    if (peek().type == ItemType::Field) {
      auto chain = std::make_unique<ChainNode>(peek().pos, nullptr);
      std::vector<std::string> fields;
      while (peek().type == ItemType::Field) fields.emplace_back(next().val.substr(1));
      switch (node->type) {
        case NodeType::Field: {
          auto* f = static_cast<FieldNode*>(node.get());
          std::vector<std::string> ident = f->ident;
          ident.insert(ident.end(), fields.begin(), fields.end());
          return std::make_unique<FieldNode>(chain->pos, std::move(ident));
        }
        case NodeType::Variable: {
          auto* v = static_cast<VariableNode*>(node.get());
          std::vector<std::string> ident = v->ident;
          ident.insert(ident.end(), fields.begin(), fields.end());
          return std::make_unique<VariableNode>(chain->pos, std::move(ident));
        }
        case NodeType::Bool:
        case NodeType::String:
        case NodeType::Number:
        case NodeType::Nil:
        case NodeType::Dot:
          errorf(strfmt::Sprintf("unexpected . after term %q", node->String()));
        default:
          chain->node = std::move(node);
          chain->fields = std::move(fields);
          return chain;
      }
    }
    return node;
  }

  NodePtr term() {
    Item t = nextNonSpace();
    switch (t.type) {
      case ItemType::Identifier: {
        std::string id(t.val);
        auto node = std::make_unique<IdentifierNode>(t.pos, id);
        if (auto it = funcs_.find(id); it != funcs_.end()) {
          node->fn = it->second;
        } else if (auto b = builtins_.find(id); b != builtins_.end()) {
          node->fn = b->second;
          node->builtin = true;
        } else {
          errorf(strfmt::Sprintf("function %q not defined", id));
        }
        return node;
      }
      case ItemType::Dot:
        return std::make_unique<DotNode>(t.pos);
      case ItemType::Nil:
        return std::make_unique<NilNode>(t.pos);
      case ItemType::Variable:
        return useVar(t.pos, std::string(t.val));
      case ItemType::Field:
        return std::make_unique<FieldNode>(t.pos, splitFields(t.val));
      case ItemType::Bool:
        return std::make_unique<BoolNode>(t.pos, t.val == "true");
      case ItemType::CharConstant:
      case ItemType::Complex:
      case ItemType::Number:
        return newNumber(t);
      case ItemType::LeftParen:
        return pipeline("parenthesized pipeline", ItemType::RightParen);
      case ItemType::String:
      case ItemType::RawString: {
        auto s = Unquote(t.val);
        if (!s) errorf("invalid syntax");
        return std::make_unique<StringNode>(t.pos, std::string(t.val), std::move(*s));
      }
      default:
        backup();
        return nullptr;
    }
  }

  static std::vector<std::string> splitFields(std::string_view v) {
    std::vector<std::string> out;
    std::size_t start = 1;
    for (;;) {
      std::size_t dot = v.find('.', start);
      out.emplace_back(v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return out;
  }

  NodePtr useVar(std::size_t pos, std::string name) {
    std::vector<std::string> ident;
    std::size_t dot = name.find('.');
    ident.push_back(name.substr(0, dot));
    while (dot != std::string::npos) {
      std::size_t nd = name.find('.', dot + 1);
      ident.push_back(name.substr(dot + 1, nd == std::string::npos ? std::string::npos : nd - dot - 1));
      dot = nd;
    }
    if (std::find(cur_->vars.begin(), cur_->vars.end(), ident[0]) == cur_->vars.end()) {
      errorf(strfmt::Sprintf("undefined variable %q", ident[0]));
    }
    return std::make_unique<VariableNode>(pos, std::move(ident));
  }

  NodePtr newNumber(const Item& t) {
    std::string text(t.val);
    auto n = std::make_unique<NumberNode>(t.pos, text);
    if (t.type == ItemType::CharConstant) {
      std::size_t pos = 1;
      auto u = UnquoteChar(text, pos, '\'');
      if (!u) errorf("invalid syntax");
      if (text.substr(pos) != "'") errorf("malformed character constant: " + text);
      n->i = u->rune;
      n->isInt = true;
      n->u = u->rune;
      n->isUint = true;
      n->f = u->rune;
      n->isFloat = true;
      return n;
    }
    if (t.type == ItemType::Complex || (!text.empty() && text.back() == 'i')) {
      // Complex constants have no value kind in this engine.
      errorf(strfmt::Sprintf("complex constants are not supported: %s", text));
    }
    if (auto u = ParseGoUint(text)) {
      n->isUint = true;
      n->u = *u;
    }
    if (auto i = ParseGoInt(text)) {
      n->isInt = true;
      n->i = *i;
      if (*i == 0) {
        n->isUint = true;  // -0
        n->u = 0;
      }
    }
    if (n->isInt) {
      n->isFloat = true;
      n->f = static_cast<double>(n->i);
    } else if (n->isUint) {
      n->isFloat = true;
      n->f = static_cast<double>(n->u);
    } else if (auto f = ParseFloat(text, 64)) {
      // A float that reads like an integer is an integer too large for 64 bits.
      if (text.find_first_of(".eEpP") == std::string::npos) errorf(strfmt::Sprintf("integer overflow: %q", text));
      n->isFloat = true;
      n->f = *f;
      if (*f >= -9223372036854775808.0 && *f < 9223372036854775808.0 && static_cast<double>(static_cast<std::int64_t>(*f)) == *f) {
        n->isInt = true;
        n->i = static_cast<std::int64_t>(*f);
      }
      if (*f >= 0 && *f < 18446744073709551616.0 && static_cast<double>(static_cast<std::uint64_t>(*f)) == *f) {
        n->isUint = true;
        n->u = static_cast<std::uint64_t>(*f);
      }
    }
    if (!n->isInt && !n->isUint && !n->isFloat) errorf(strfmt::Sprintf("illegal number syntax: %q", text));
    return n;
  }

  const std::string& name_;
  std::shared_ptr<const std::string> text_;
  const FuncMap& funcs_;
  const FuncMap& builtins_;
  Lexer lex_;
  Item token_[3];
  int peekCount_ = 0;
  int depth_ = 0;
  StackGuard stack_;
  TreeState* cur_ = nullptr;
  TreeSet set_;
};

}  // namespace

errors::Result<TreeSet> ParseTrees(const std::string& name, std::shared_ptr<const std::string> text, const FuncMap& funcs,
                           const FuncMap& builtins) {
  try {
    Parser p(name, std::move(text), funcs, builtins);
    return p.Run();
  } catch (const ParseError& e) {
    return errors::Fail(e.message);
  }
}

}  // namespace gotemplate
