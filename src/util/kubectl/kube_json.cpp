#include "util/kubectl/kube_json.h"

#include <charconv>
#include <cstring>

#include "json/reader.h"
#include "strfmt/strfmt.h"

namespace util {
namespace {

// Walks the parts of a Kubernetes list that a caller asks for. Every step returns false
// after recording the first error; a null stands for an absent value, as Go's decoder has it.
// Callbacks that are handed a member or an element must consume its value, with skip() when
// they do not need it.
class ListReader {
 public:
  explicit ListReader(std::string_view text) : r_(text) {}

  const errors::Error& error() const { return error_; }

  bool syntax(const errors::Error& e) {
    error_ = errors::Error{"invalid JSON: " + e.message};
    return false;
  }
  bool mismatch(json::Kind found, std::string_view field, std::string_view want) {
    error_ = errors::Error{strfmt::Sprintf("json: cannot unmarshal %s into field %s of type %s", json::KindName(found), field,
                                   want)};
    return false;
  }
  template <class T>
  bool ok(const std::expected<T, errors::Error>& step) {
    return step ? true : syntax(step.error());
  }

  bool skip() { return ok(r_.Skip()); }
  // The kind of the value at hand; an error is left for the step that reads it.
  auto peek() { return r_.Peek(); }

  // Reads a text member; null leaves it empty.
  bool text(std::string_view field, std::string& out) {
    auto kind = r_.Peek();
    if (!kind) return syntax(kind.error());
    if (*kind == json::Kind::Null) {
      out.clear();
      return ok(r_.ReadNull());
    }
    if (*kind != json::Kind::String) return mismatch(*kind, field, "string");
    auto s = r_.ReadString();
    if (!s) return syntax(s.error());
    out.assign(*s);
    return true;
  }

  // Reads a boolean member; null is false.
  bool boolean(std::string_view field, bool& out) {
    auto kind = r_.Peek();
    if (!kind) return syntax(kind.error());
    out = false;
    if (*kind == json::Kind::Null) return ok(r_.ReadNull());
    if (*kind != json::Kind::Bool) return mismatch(*kind, field, "bool");
    auto b = r_.ReadBool();
    if (!b) return syntax(b.error());
    out = *b;
    return true;
  }

  // Reads a whole-number member, as the API's int32 fields hold; null is 0.
  bool integer(std::string_view field, std::int64_t& out) {
    auto kind = r_.Peek();
    if (!kind) return syntax(kind.error());
    out = 0;
    if (*kind == json::Kind::Null) return ok(r_.ReadNull());
    if (*kind != json::Kind::Number) return mismatch(*kind, field, "int32");
    auto n = r_.ReadNumber();
    if (!n) return syntax(n.error());
    auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), out);
    if (ec != std::errc{} || end != n->data() + n->size()) {
      error_ = errors::Error{strfmt::Sprintf("json: cannot unmarshal number %s into field %s of type int32", *n, field)};
      return false;
    }
    return true;
  }

  // Calls fn(key) with the reader at each member's value; null is an object without members.
  template <class Fn>
  bool members(std::string_view field, Fn&& fn) {
    std::string_view key;
    return container(field, json::Kind::Object, [&] { return r_.NextMember(key); }, [&] { return fn(key); });
  }

  // Calls fn() with the reader at each element of an array; null is an empty array.
  template <class Fn>
  bool elements(std::string_view field, Fn&& fn) {
    return container(field, json::Kind::Array, [&] { return r_.NextElement(); }, fn);
  }

  // Enters an object or array, as want says, and calls visit() at each of its values, which
  // next() moves to; null is an empty one.
  template <class Next, class Visit>
  bool container(std::string_view field, json::Kind want, Next&& next, Visit&& visit) {
    auto kind = r_.Peek();
    if (!kind) return syntax(kind.error());
    if (*kind == json::Kind::Null) return ok(r_.ReadNull());
    if (*kind != want) return mismatch(*kind, field, json::KindName(want));
    if (!ok(want == json::Kind::Object ? r_.EnterObject() : r_.EnterArray())) return false;
    for (;;) {
      auto more = next();
      if (!more) return syntax(more.error());
      if (!*more) return true;
      if (!visit()) return false;
    }
  }

  // Reads a whole document that must be one list object (or null), calling item() for each
  // element of its "items". A repeated "items" member replaces the earlier one, so reset() is
  // called before each.
  template <class Reset, class Item>
  bool list(Reset&& reset, Item&& item) {
    auto kind = r_.Peek();
    if (!kind) {
      // A document of nothing (or only white space) is reported as Go's decoder words it.
      if (kind.error().message == json::kUnexpectedEnd) {
        error_ = kind.error();
        return false;
      }
      return syntax(kind.error());
    }
    if (*kind == json::Kind::Object) {
      bool done = members("", [&](std::string_view key) {
        if (key != "items") return skip();
        reset();
        return elements("items", item);
      });
      if (!done) return false;
    } else if (*kind == json::Kind::Null) {
      if (!ok(r_.ReadNull())) return false;
    } else {
      error_ = errors::Error{strfmt::Sprintf("json: cannot unmarshal %s into a list object", json::KindName(*kind))};
      return false;
    }
    return ok(r_.Finish());
  }

 private:
  json::Reader r_;
  errors::Error error_;
};

// What an owner-reference query keeps of one item's metadata.
struct OwnedMeta {
  bool hasName = false;  // the last "name" was a text
  std::string name;
  bool hasRefs = false;  // the last "ownerReferences" was an array
  std::size_t matches = 0;
};

// Reads a text value into out; any other value is passed over and reported as no text.
errors::Result<bool> readTextOr(json::Reader& r, std::string& out) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::String) {
    if (auto st = r.Skip(); !st) return std::unexpected(st.error());
    return false;
  }
  auto s = r.ReadString();
  if (!s) return std::unexpected(s.error());
  out.assign(*s);
  return true;
}

// Reads an object member by member; a value of another kind is passed over and the result is
// false. fn(key) must consume each member's value.
template <class Fn>
errors::Result<bool> eachMember(json::Reader& r, Fn&& fn) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::Object) {
    if (auto st = r.Skip(); !st) return std::unexpected(st.error());
    return false;
  }
  if (auto st = r.EnterObject(); !st) return std::unexpected(st.error());
  std::string_view key;
  for (;;) {
    auto more = r.NextMember(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return true;
    if (auto st = fn(key); !st) return std::unexpected(st.error());
  }
}

// Whether one owner reference has exactly this apiVersion and kind (the last of repeated
// members counting, as in a map).
errors::Result<bool> refMatches(json::Reader& r, std::string_view apiVersion, std::string_view kind) {
  bool hasVersion = false, hasKind = false;
  std::string version, kindText;
  auto isObject = eachMember(r, [&](std::string_view key) -> errors::Status {
    errors::Result<bool> got = true;
    if (key == "apiVersion") {
      got = readTextOr(r, version);
      if (got) hasVersion = *got;
    } else if (key == "kind") {
      got = readTextOr(r, kindText);
      if (got) hasKind = *got;
    } else {
      return r.Skip();
    }
    if (!got) return std::unexpected(got.error());
    return {};
  });
  if (!isObject) return std::unexpected(isObject.error());
  return *isObject && hasVersion && hasKind && version == apiVersion && kindText == kind;
}

errors::Result<OwnedMeta> ownedMeta(json::Reader& r, std::string_view apiVersion, std::string_view kind, bool& isObject) {
  OwnedMeta meta;
  auto read = eachMember(r, [&](std::string_view key) -> errors::Status {
    if (key == "name") {
      auto got = readTextOr(r, meta.name);
      if (!got) return std::unexpected(got.error());
      meta.hasName = *got;
      return {};
    }
    if (key != "ownerReferences") return r.Skip();
    auto k = r.Peek();
    if (!k) return std::unexpected(k.error());
    meta.matches = 0;
    meta.hasRefs = *k == json::Kind::Array;
    if (!meta.hasRefs) return r.Skip();
    if (auto st = r.EnterArray(); !st) return st;
    for (;;) {
      auto more = r.NextElement();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto match = refMatches(r, apiVersion, kind);
      if (!match) return std::unexpected(match.error());
      meta.matches += *match;
    }
  });
  if (!read) return std::unexpected(read.error());
  isObject = *read;
  return meta;
}

// The names one item contributes: its name once per matching owner reference.
errors::Status ownedItem(json::Reader& r, std::string_view apiVersion, std::string_view kind, std::vector<std::string>& out) {
  bool hasMeta = false;
  OwnedMeta meta;
  auto read = eachMember(r, [&](std::string_view key) -> errors::Status {
    if (key != "metadata") return r.Skip();
    auto m = ownedMeta(r, apiVersion, kind, hasMeta);
    if (!m) return std::unexpected(m.error());
    meta = std::move(*m);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  if (*read && hasMeta && meta.hasName && meta.hasRefs) out.insert(out.end(), meta.matches, meta.name);
  return {};
}

}  // namespace

errors::Result<std::vector<Pod>> parsePodList(std::string_view json) {
  ListReader r(json);
  std::vector<Pod> pods;
  auto condition = [&](std::vector<PodCondition>& out) {
    return [&r, &out] {
      PodCondition& c = out.emplace_back();
      return r.members("items.status.conditions", [&](std::string_view key) {
        if (key == "type") return r.text("items.status.conditions.type", c.Type);
        if (key == "status") return r.text("items.status.conditions.status", c.Status);
        if (key == "reason") return r.text("items.status.conditions.reason", c.Reason);
        return r.skip();
      });
    };
  };
  auto containerStatus = [&](std::vector<ContainerStatus>& out) {
    return [&r, &out] {
      ContainerStatus& c = out.emplace_back();
      return r.members("items.status.containerStatuses", [&](std::string_view key) {
        if (key == "ready") return r.boolean("items.status.containerStatuses.ready", c.Ready);
        if (key == "restartCount") return r.integer("items.status.containerStatuses.restartCount", c.RestartCount);
        if (key != "state") return r.skip();
        return r.members("items.status.containerStatuses.state", [&](std::string_view state) {
          if (state != "waiting" && state != "running" && state != "terminated") return r.skip();
          auto kind = r.peek();
          if (kind && *kind == json::Kind::Null) return r.skip();  // absent, as Go's decoder has it
          c.State = state;
          c.Reason.clear();
          return r.members("items.status.containerStatuses.state", [&](std::string_view k) {
            if (k == "reason") return r.text("items.status.containerStatuses.state.reason", c.Reason);
            return r.skip();
          });
        });
      });
    };
  };
  auto pod = [&] {
    Pod& p = pods.emplace_back();
    return r.members("items", [&](std::string_view key) {
      if (key == "metadata") {
        return r.members("items.metadata", [&](std::string_view k) {
          if (k == "name") return r.text("items.metadata.name", p.Name);
          if (k == "namespace") return r.text("items.metadata.namespace", p.Namespace);
          return r.skip();
        });
      }
      if (key == "spec") {
        return r.members("items.spec", [&](std::string_view k) {
          if (k != "containers") return r.skip();
          p.Containers = 0;
          return r.elements("items.spec.containers", [&] {
            ++p.Containers;
            return r.skip();
          });
        });
      }
      if (key == "status") {
        return r.members("items.status", [&](std::string_view k) {
          if (k == "phase") return r.text("items.status.phase", p.Phase);
          if (k == "containerStatuses") {
            p.ContainerStatuses.clear();
            return r.elements("items.status.containerStatuses", containerStatus(p.ContainerStatuses));
          }
          if (k != "conditions") return r.skip();
          p.Conditions.clear();
          return r.elements("items.status.conditions", condition(p.Conditions));
        });
      }
      return r.skip();
    });
  };
  if (!r.list([&] { pods.clear(); }, pod)) return std::unexpected(r.error());
  return pods;
}

errors::Result<std::vector<std::string>> parseItemNames(std::string_view json) {
  ListReader r(json);
  std::vector<std::string> names;
  auto item = [&] {
    std::string& name = names.emplace_back();
    return r.members("items", [&](std::string_view key) {
      if (key != "metadata") return r.skip();
      return r.members("items.metadata", [&](std::string_view k) {
        if (k == "name") return r.text("items.metadata.name", name);
        return r.skip();
      });
    });
  };
  if (!r.list([&] { names.clear(); }, item)) return std::unexpected(r.error());
  return names;
}

errors::Result<std::vector<std::string>> parseOwnedItemNames(std::string_view json, std::string_view apiVersion,
                                                     std::string_view kind) {
  // Listings of one kind in one namespace are small, so the whole document is read and
  // checked, as a decoder into a generic map would; every shape the query does not expect is
  // passed over.
  json::Reader r(json);
  auto syntax = [](const errors::Error& e) { return errors::Errorf("invalid JSON: %s", e.message); };
  auto top = r.Peek();
  if (!top) return top.error().message == json::kUnexpectedEnd ? std::unexpected(top.error()) : syntax(top.error());
  std::vector<std::string> names;
  if (*top != json::Kind::Object) {
    // A fault anywhere in the text outweighs the wrong shape, as the text is checked first.
    if (auto st = r.Skip(); !st) return syntax(st.error());
    if (auto st = r.Finish(); !st) return syntax(st.error());
    if (*top == json::Kind::Null) return names;
    return errors::Errorf("json: cannot unmarshal %s into an object", json::KindName(*top));
  }
  auto read = eachMember(r, [&](std::string_view key) -> errors::Status {
    if (key != "items") return r.Skip();
    // Of repeated members the last one counts, as in a map.
    names.clear();
    auto k = r.Peek();
    if (!k) return std::unexpected(k.error());
    if (*k != json::Kind::Array) return r.Skip();
    if (auto st = r.EnterArray(); !st) return st;
    for (;;) {
      auto more = r.NextElement();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto st = ownedItem(r, apiVersion, kind, names); !st) return st;
    }
  });
  if (!read) return syntax(read.error());
  if (auto st = r.Finish(); !st) return syntax(st.error());
  return names;
}

}  // namespace util
