#include "gotemplate/exec.h"

#include <utility>

#include "gotemplate/builtins.h"
#include "gotemplate/fmt.h"
#include "gotemplate/stack_guard.h"
#include "strfmt/strfmt.h"

namespace gotemplate {

Value unbox(const Value& v) { return v.boxed() || v.kind() == Value::Kind::Nil ? v.Unboxed() : v; }

namespace {

struct ExecError {
  std::string message;
};

enum class Flow { Normal, Break, Continue };

struct Variable {
  std::string_view name;
  Value value;
};

class State {
 public:
  State(std::string& out, const TreeSet& set, const Tree* tree) : out_(out), set_(set), tree_(tree) {}

  void Run(const Value& data) {
    vars_.push_back({"$", data});
    walk(data, tree_->root.get());
  }

  [[noreturn]] void errorf(const std::string& msg) {
    std::string name = tree_->name;
    if (node_ == nullptr) throw ExecError{strfmt::Sprintf("template: %s: %s", name, msg)};
    const std::string& text = *tree_->text;
    std::size_t pos = std::min(node_->pos, text.size());
    std::string_view before(text.data(), pos);
    std::size_t lastNL = before.rfind('\n');
    std::size_t col = lastNL == std::string_view::npos ? pos : pos - (lastNL + 1);
    std::size_t line = 1;
    for (char c : before) line += c == '\n';
    std::string context = node_->String();
    throw ExecError{strfmt::Sprintf("template: %s:%d:%d: executing %q at <%s>: %s", tree_->parseName, line, col, name,
                                    context, msg)};
  }

 private:
  void at(const Node* n) { node_ = n; }

  // Nested blocks recurse as {{template}} calls do; where the stack is smaller than the depth
  // limit assumes, running out of it reads as reaching the limit.
  void checkStack() {
    if (stack_.Exhausted()) errorf(strfmt::Sprintf("exceeded maximum template depth (%d)", kMaxExecDepth));
  }

  // ---------- variables ----------
  std::size_t mark() const { return vars_.size(); }
  void pop(std::size_t m) { vars_.resize(m); }
  void setVar(std::string_view name, const Value& v) {
    for (std::size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].name == name) {
        vars_[i].value = v;
        return;
      }
    }
    errorf(strfmt::Sprintf("undefined variable: %s", name));
  }
  const Value& varValue(std::string_view name) {
    for (std::size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].name == name) return vars_[i].value;
    }
    errorf(strfmt::Sprintf("undefined variable: %s", name));
  }

  // ---------- statements ----------
  // walk recurses once per nesting level and per {{template}} call; the statement helpers stay
  // out of line so that its own frame, the one repeated most, stays small.
  Flow walk(const Value& dot, const Node* node) {
    at(node);
    switch (node->type) {
      case NodeType::Action:
        walkAction(dot, static_cast<const ActionNode*>(node));
        return Flow::Normal;
      case NodeType::Break:
        return Flow::Break;
      case NodeType::Continue:
        return Flow::Continue;
      case NodeType::Comment:
        return Flow::Normal;
      case NodeType::If:
      case NodeType::With:
        return walkIfOrWith(dot, static_cast<const BranchNode*>(node));
      case NodeType::List:
        for (const auto& n : static_cast<const ListNode*>(node)->nodes) {
          Flow f = walk(dot, n.get());
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      case NodeType::Range:
        walkRange(dot, static_cast<const BranchNode*>(node));
        return Flow::Normal;
      case NodeType::Template:
        walkTemplate(dot, static_cast<const TemplateNode*>(node));
        return Flow::Normal;
      case NodeType::Text:
        out_ += static_cast<const TextNode*>(node)->text;
        return Flow::Normal;
      default:
        errorf("unknown node: " + node->String());
    }
  }

  [[gnu::noinline]] void walkAction(const Value& dot, const ActionNode* a) {
    Value v = evalPipeline(dot, a->pipe.get());
    // A declaration prints nothing.
    if (a->pipe->decl.empty()) printValue(a, v);
  }

  [[gnu::noinline]] Flow walkIfOrWith(const Value& dot, const BranchNode* node) {
    checkStack();
    std::size_t m = mark();
    Value val = evalPipeline(dot, node->pipe.get());
    bool truth = unbox(val).Truth();
    Flow f = Flow::Normal;
    if (truth) {
      f = walk(node->type == NodeType::With ? val : dot, node->list.get());
    } else if (node->elseList) {
      f = walk(dot, node->elseList.get());
    }
    pop(m);
    return f;
  }

  [[gnu::noinline]] void walkRange(const Value& dot, const BranchNode* r) {
    at(r);
    checkStack();
    std::size_t outer = mark();
    Value piped = evalPipeline(dot, r->pipe.get());
    Value val = piped.Indirect();
    std::size_t m = mark();
    std::size_t ndecl = r->pipe->decl.size();
    // Returns false when the body asked to break.
    auto iteration = [&](const Value& index, const Value& elem) {
      if (ndecl > 0) vars_[m - 1].value = elem;
      if (ndecl > 1) vars_[m - 2].value = index;
      Flow f = walk(elem, r->list.get());
      pop(m);
      return f != Flow::Break;
    };
    bool empty = true;
    switch (val.kind()) {
      case Value::Kind::List: {
        const auto& l = val.AsList();
        empty = l.items.empty();
        for (std::size_t i = 0; i < l.items.size(); i++) {
          if (!iteration(Value::Int(static_cast<std::int64_t>(i)), l.elemInterface ? l.items[i].Boxed() : l.items[i])) {
            break;
          }
        }
        break;
      }
      case Value::Kind::Map: {
        const auto& mp = val.AsMap();
        empty = mp.items.empty();
        for (const auto& [k, v] : mp.items) {
          if (!iteration(Value::String(k), mp.elemInterface ? v.Boxed() : v)) break;
        }
        break;
      }
      case Value::Kind::BoolMap: {
        auto bm = val.AsBoolMap();
        empty = !bm || bm->empty();
        if (bm) {
          // Copy the entries: the body may add to the map it ranges over.
          std::vector<std::pair<std::string, bool>> entries(bm->begin(), bm->end());
          for (const auto& [k, b] : entries) {
            if (!iteration(Value::String(k), Value::Bool(b))) break;
          }
        }
        break;
      }
      case Value::Kind::Invalid:
        break;
      default: {
        std::string s;
        FormatValue(s, val);
        errorf("range can't iterate over " + s);
      }
    }
    if (empty && r->elseList) walk(dot, r->elseList.get());
    pop(outer);
  }

  [[gnu::noinline]] void walkTemplate(const Value& dot, const TemplateNode* t) {
    at(t);
    auto it = set_.find(t->name);
    if (it == set_.end() || !it->second->root) errorf(strfmt::Sprintf("template %q not defined", t->name));
    if (depth_ >= kMaxExecDepth || stack_.Exhausted()) errorf(strfmt::Sprintf("exceeded maximum template depth (%d)", kMaxExecDepth));
    Value newDot = evalPipeline(dot, t->pipe.get());
    // A called template sees only its own $; the caller's variables come back afterwards.
    std::vector<Variable> saved;
    saved.swap(vars_);
    vars_.push_back({"$", newDot});
    const Tree* savedTree = tree_;
    tree_ = it->second.get();
    depth_++;
    walk(newDot, tree_->root.get());
    depth_--;
    tree_ = savedTree;
    vars_.swap(saved);
    node_ = t;
  }

  [[gnu::noinline]] void printValue(const Node* n, const Value& v) {
    at(n);
    if (v.kind() == Value::Kind::Pointer) {
      const Value& d = v.Indirect();
      if (d.kind() == Value::Kind::Func) errorf(strfmt::Sprintf("can't print %s of type %s", n->String(), d.TypeName()));
      FormatValue(out_, d);
      return;
    }
    if (!v.IsValid()) {
      out_ += "<no value>";
      return;
    }
    if (v.kind() == Value::Kind::Func) errorf(strfmt::Sprintf("can't print %s of type %s", n->String(), v.TypeName()));
    FormatValue(out_, v);
  }

  // ---------- expressions ----------
  Value evalPipeline(const Value& dot, const PipeNode* pipe) {
    if (pipe == nullptr) return Value();
    at(pipe);
    Value value;
    const Value* final = nullptr;
    for (const auto& cmd : pipe->cmds) {
      value = evalCommand(dot, cmd.get(), final);
      if (value.boxed()) value = value.Unboxed();
      final = &value;
      // evalCommand copies what it needs of final before the next assignment.
    }
    for (const auto& v : pipe->decl) {
      if (pipe->isAssign) {
        setVar(v->ident[0], value);
      } else {
        vars_.push_back({v->ident[0], value});
      }
    }
    return value;
  }

  void notAFunction(const std::vector<NodePtr>* args, const Value* final) {
    if ((args && args->size() > 1) || final != nullptr) {
      errorf("can't give argument to non-function " + (*args)[0]->String());
    }
  }

  Value evalCommand(const Value& dot, const CommandNode* cmd, const Value* final) {
    const Node* first = cmd->args[0].get();
    switch (first->type) {
      case NodeType::Field:
        return evalFieldNode(dot, static_cast<const FieldNode*>(first), &cmd->args, final);
      case NodeType::Chain:
        return evalChainNode(dot, static_cast<const ChainNode*>(first), &cmd->args, final);
      case NodeType::Identifier:
        return evalFunction(dot, static_cast<const IdentifierNode*>(first), cmd, &cmd->args, final);
      case NodeType::Pipe:
        notAFunction(&cmd->args, final);
        return evalPipeline(dot, static_cast<const PipeNode*>(first));
      case NodeType::Variable:
        return evalVariableNode(dot, static_cast<const VariableNode*>(first), &cmd->args, final);
      default:
        break;
    }
    at(first);
    notAFunction(&cmd->args, final);
    switch (first->type) {
      case NodeType::Bool:
        return Value::Bool(static_cast<const BoolNode*>(first)->value);
      case NodeType::Dot:
        return dot;
      case NodeType::Nil:
        errorf("nil is not a command");
      case NodeType::Number:
        return idealConstant(static_cast<const NumberNode*>(first));
      case NodeType::String:
        return Value::String(static_cast<const StringNode*>(first)->text);
      default:
        errorf(strfmt::Sprintf("can't evaluate command %q", first->String()));
    }
  }

  Value idealConstant(const NumberNode* c) {
    at(c);
    const std::string& t = c->text;
    bool isHexInt = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && t.find_first_of("pP") == std::string::npos;
    bool isRuneInt = !t.empty() && t[0] == '\'';
    if (c->isFloat && !isHexInt && !isRuneInt && t.find_first_of(".eEpP") != std::string::npos) {
      return Value::Float(c->f);
    }
    if (c->isInt) return Value::Int(c->i);
    if (c->isUint) errorf(t + " overflows int");
    return Value();
  }

  Value evalFieldNode(const Value& dot, const FieldNode* field, const std::vector<NodePtr>* args, const Value* final) {
    at(field);
    return evalFieldChain(dot, dot, field, field->ident, 0, args, final);
  }

  Value evalChainNode(const Value& dot, const ChainNode* chain, const std::vector<NodePtr>* args, const Value* final) {
    at(chain);
    if (chain->fields.empty()) errorf("internal error: no fields in evalChainNode");
    if (chain->node->type == NodeType::Nil) errorf("indirection through explicit nil in " + chain->String());
    Value pipe = evalArg(dot, ParamType::AnyValue(), chain->node.get());
    return evalFieldChain(dot, pipe, chain, chain->fields, 0, args, final);
  }

  Value evalVariableNode(const Value& dot, const VariableNode* v, const std::vector<NodePtr>* args, const Value* final) {
    at(v);
    const Value& value = varValue(v->ident[0]);
    if (v->ident.size() == 1) {
      notAFunction(args, final);
      return value;
    }
    return evalFieldChain(dot, value, v, v->ident, 1, args, final);
  }

  Value evalFieldChain(const Value& dot, const Value& receiver, const Node* node, const std::vector<std::string>& ident,
                       std::size_t from, const std::vector<NodePtr>* args, const Value* final) {
    std::size_t n = ident.size();
    if (from + 1 == n) return evalField(dot, ident[n - 1], node, args, final, receiver);
    Value r = evalField(dot, ident[from], node, nullptr, nullptr, receiver);
    for (std::size_t i = from + 1; i + 1 < n; i++) r = evalField(dot, ident[i], node, nullptr, nullptr, r);
    return evalField(dot, ident[n - 1], node, args, final, r);
  }

  Value evalField(const Value&, const std::string& fieldName, const Node* node, const std::vector<NodePtr>* args,
                  const Value* final, const Value& receiver) {
    (void)node;
    if (!receiver.IsValid()) return Value();
    // Go's indirect: through the interface, then through pointers, stopping at a nil.
    // Messages name the receiver's static type, so that is what typeName() gives.
    auto typeName = [&] { return receiver.TypeName(); };
    bool isNil = false;
    if (receiver.kind() == Value::Kind::Nil) {
      errorf(strfmt::Sprintf("nil pointer evaluating %s.%s", typeName(), fieldName));
    }
    const Value& r = receiver.Indirect(&isNil);
    bool hasArgs = (args && args->size() > 1) || final != nullptr;
    switch (r.kind()) {
      case Value::Kind::Record: {
        auto f = r.RecordPtr()->Field(fieldName);
        if (f) {
          if (hasArgs) errorf(fieldName + " has arguments but cannot be invoked as function");
          return std::move(*f);
        }
        break;
      }
      case Value::Kind::Map: {
        if (hasArgs) errorf(fieldName + " is not a method but has arguments");
        const auto& m = r.AsMap();
        auto it = m.items.find(fieldName);
        if (it == m.items.end()) return Value();
        return m.elemInterface ? it->second.Boxed() : it->second;
      }
      case Value::Kind::BoolMap: {
        if (hasArgs) errorf(fieldName + " is not a method but has arguments");
        const auto& m = r.AsBoolMap();
        if (!m) return Value();
        auto it = m->find(fieldName);
        if (it == m->end()) return Value();
        return Value::Bool(it->second);
      }
      case Value::Kind::Pointer: {
        const auto& p = r.AsPointer();
        if (p.proto && !p.proto->Field(fieldName)) break;
        if (isNil) errorf(strfmt::Sprintf("nil pointer evaluating %s.%s", typeName(), fieldName));
        break;
      }
      default:
        break;
    }
    errorf(strfmt::Sprintf("can't evaluate field %s in type %s", fieldName, typeName()));
  }

  Value evalFunction(const Value& dot, const IdentifierNode* node, const Node* cmd, const std::vector<NodePtr>* args,
                     const Value* final) {
    at(node);
    return evalCall(dot, *node->fn, node->builtin, cmd, node->ident, args, final);
  }

  Value evalCall(const Value& dot, const Function& fn, bool isBuiltin, const Node* node, const std::string& name,
                 const std::vector<NodePtr>* argNodes, const Value* final) {
    std::size_t nargs = argNodes ? argNodes->size() - 1 : 0;
    auto arg = [&](std::size_t i) { return (*argNodes)[i + 1].get(); };
    std::size_t numIn = nargs + (final ? 1 : 0);
    std::size_t numParams = fn.params.size();
    std::size_t numFixed = nargs;
    if (fn.variadic) {
      numFixed = numParams - 1;
      if (numIn < numFixed) {
        errorf(strfmt::Sprintf("wrong number of args for %s: want at least %d got %d", name, numParams - 1, nargs));
      }
    } else if (numIn != numParams) {
      errorf(strfmt::Sprintf("wrong number of args for %s: want %d got %d", name, numParams, numIn));
    }

    if (isBuiltin && (name == "and" || name == "or")) {
      bool isOr = name == "or";
      Value v;
      for (std::size_t i = 0; i < nargs; i++) {
        v = evalArg(dot, ParamType::AnyValue(), arg(i));
        if (unbox(v).Truth() == isOr) return v;
      }
      if (final) v = *final;
      return v;
    }

    std::vector<Value> argv;
    argv.reserve(numIn);
    std::size_t i = 0;
    for (; i < numFixed && i < nargs; i++) argv.push_back(evalArg(dot, fn.params[i], arg(i)));
    if (fn.variadic) {
      for (; i < nargs; i++) argv.push_back(evalArg(dot, fn.params.back(), arg(i)));
    }
    if (final) {
      const ParamType* t = &fn.params.back();
      if (fn.variadic && numIn - 1 < numFixed) t = &fn.params[numIn - 1];
      argv.push_back(validateType(*final, *t));
    }
    auto result = fn.call(argv);
    if (!result) {
      at(node);
      errorf(strfmt::Sprintf("error calling %s: %s", name, result.error().message));
    }
    return std::move(*result);
  }

  static bool canBeNil(const ParamType& t) {
    return t.kind == ParamType::Kind::Interface || t.kind == ParamType::Kind::Other;
  }

  static Value zeroOf(const ParamType& t) {
    if (t.kind == ParamType::Kind::Interface) return Value::Nil();
    if (t.name == "map[string]bool") return Value::BoolMap(nullptr);
    if (!t.name.empty() && t.name[0] == '*') return Value::Pointer(t.name.substr(1), std::nullopt);
    return Value::Nil();
  }

  Value validateType(const Value& value, const ParamType& typ) {
    if (typ.kind == ParamType::Kind::Value) return value;
    if (!value.IsValid()) {
      if (canBeNil(typ)) return zeroOf(typ);
      errorf("invalid value; expected " + typ.name);
    }
    if (typ.kind == ParamType::Kind::Interface) {
      if (value.kind() == Value::Kind::Nil) return Value::Nil();
      return value.boxed() ? value.Unboxed() : value;
    }
    Value v = value;
    if (v.boxed() && v.kind() != Value::Kind::Nil) v = v.Unboxed();
    if (v.kind() != Value::Kind::Nil && v.TypeName() == typ.name) return v;
    if (v.kind() == Value::Kind::Pointer && v.AsPointer().elemType == typ.name) {
      if (!v.AsPointer().target) errorf("dereference of nil pointer of type " + typ.name);
      return *v.AsPointer().target;
    }
    if (v.kind() == Value::Kind::Record && typ.name == "*" + v.TypeName()) {
      return Value::Pointer(v.TypeName(), v);
    }
    errorf(strfmt::Sprintf("wrong type for value; expected %s; got %s", typ.name, v.TypeName()));
  }

  Value evalArg(const Value& dot, const ParamType& typ, const Node* n) {
    at(n);
    switch (n->type) {
      case NodeType::Dot:
        return validateType(dot, typ);
      case NodeType::Nil:
        if (canBeNil(typ)) return zeroOf(typ);
        if (typ.kind == ParamType::Kind::Value) return Value();
        errorf("cannot assign nil to " + typ.name);
      case NodeType::Field:
        return validateType(evalFieldNode(dot, static_cast<const FieldNode*>(n), nullptr, nullptr), typ);
      case NodeType::Variable:
        return validateType(evalVariableNode(dot, static_cast<const VariableNode*>(n), nullptr, nullptr), typ);
      case NodeType::Pipe:
        return validateType(evalPipeline(dot, static_cast<const PipeNode*>(n)), typ);
      case NodeType::Identifier:
        return validateType(evalFunction(dot, static_cast<const IdentifierNode*>(n), n, nullptr, nullptr), typ);
      case NodeType::Chain:
        return validateType(evalChainNode(dot, static_cast<const ChainNode*>(n), nullptr, nullptr), typ);
      default:
        break;
    }
    switch (typ.kind) {
      case ParamType::Kind::Bool:
        if (n->type == NodeType::Bool) return Value::Bool(static_cast<const BoolNode*>(n)->value);
        errorf("expected bool; found " + n->String());
      case ParamType::Kind::Float:
        if (n->type == NodeType::Number && static_cast<const NumberNode*>(n)->isFloat) {
          return Value::Float(static_cast<const NumberNode*>(n)->f);
        }
        errorf("expected float; found " + n->String());
      case ParamType::Kind::Int:
        if (n->type == NodeType::Number && static_cast<const NumberNode*>(n)->isInt) {
          return Value::Int(static_cast<const NumberNode*>(n)->i);
        }
        errorf("expected integer; found " + n->String());
      case ParamType::Kind::String:
        if (n->type == NodeType::String) return Value::String(static_cast<const StringNode*>(n)->text);
        errorf("expected string; found " + n->String());
      case ParamType::Kind::Interface:
      case ParamType::Kind::Value:
        return evalEmptyInterface(dot, n);
      case ParamType::Kind::Other:
        break;
    }
    errorf(strfmt::Sprintf("can't handle %s for arg of type %s", n->String(), typ.name));
  }

  Value evalEmptyInterface(const Value&, const Node* n) {
    at(n);
    switch (n->type) {
      case NodeType::Bool:
        return Value::Bool(static_cast<const BoolNode*>(n)->value);
      case NodeType::Number:
        return idealConstant(static_cast<const NumberNode*>(n));
      case NodeType::String:
        return Value::String(static_cast<const StringNode*>(n)->text);
      default:
        break;
    }
    errorf(strfmt::Sprintf("can't handle assignment of %s to empty interface argument", n->String()));
  }

  std::string& out_;
  const TreeSet& set_;
  const Tree* tree_;
  const Node* node_ = nullptr;
  std::vector<Variable> vars_;
  int depth_ = 0;
  StackGuard stack_;
};

}  // namespace

errors::Status ExecuteTree(std::string& out, const TreeSet& set, const Tree& tree, const Value& data) {
  State s(out, set, &tree);
  try {
    s.Run(data);
  } catch (const ExecError& e) {
    return errors::Fail(e.message);
  }
  return {};
}

}  // namespace gotemplate
