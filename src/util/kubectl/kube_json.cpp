#include "util/kubectl/kube_json.h"

#include <simdjson.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "strfmt/strfmt.h"

namespace util {
namespace {

namespace od = simdjson::ondemand;

std::unexpected<Error> syntaxError(simdjson::error_code e) {
  if (e == simdjson::EMPTY) return Fail("unexpected end of JSON input");
  return Errorf("invalid JSON: %s", simdjson::error_message(e));
}

const char* typeName(od::json_type t) {
  switch (t) {
    case od::json_type::array: return "array";
    case od::json_type::object: return "object";
    case od::json_type::number: return "number";
    case od::json_type::string: return "string";
    case od::json_type::boolean: return "bool";
    case od::json_type::null: return "null";
  }
  return "value";
}

// Walks the parts of a Kubernetes list that a caller asks for. Every step returns false
// after recording the first error; a null stands for an absent value, as Go's decoder has it.
class ListReader {
 public:
  const Error& error() const { return error_; }

  bool fail(simdjson::error_code e) {
    error_ = syntaxError(e).error();
    return false;
  }
  bool mismatch(od::json_type found, std::string_view field, std::string_view want) {
    error_ = Error{strfmt::Sprintf("json: cannot unmarshal %s into field %s of type %s", typeName(found), field, want)};
    return false;
  }

  // Reads a text member; null leaves it empty.
  bool text(od::value v, std::string_view field, std::string& out) {
    od::json_type t;
    if (auto e = v.type().get(t)) return fail(e);
    if (t == od::json_type::null) {
      out.clear();
      return true;
    }
    if (t != od::json_type::string) return mismatch(t, field, "string");
    std::string_view s;
    if (auto e = v.get_string().get(s)) return fail(e);
    out.assign(s);
    return true;
  }

  // Calls fn(key, value) for each member of an object; null is an object without members.
  template <class Fn>
  bool members(od::value v, std::string_view field, Fn&& fn) {
    od::json_type t;
    if (auto e = v.type().get(t)) return fail(e);
    if (t == od::json_type::null) return true;
    if (t != od::json_type::object) return mismatch(t, field, "object");
    od::object obj;
    if (auto e = v.get_object().get(obj)) return fail(e);
    for (auto member : obj) {
      std::string_view key;
      if (auto e = member.unescaped_key().get(key)) return fail(e);
      od::value value;
      if (auto e = member.value().get(value)) return fail(e);
      if (!fn(key, value)) return false;
    }
    return true;
  }

  // Calls fn(element) for each element of an array; null is an empty array.
  template <class Fn>
  bool elements(od::value v, std::string_view field, Fn&& fn) {
    od::json_type t;
    if (auto e = v.type().get(t)) return fail(e);
    if (t == od::json_type::null) return true;
    if (t != od::json_type::array) return mismatch(t, field, "array");
    od::array arr;
    if (auto e = v.get_array().get(arr)) return fail(e);
    for (auto element : arr) {
      od::value item;
      if (auto e = std::move(element).get(item)) return fail(e);
      if (!fn(item)) return false;
    }
    return true;
  }

  // Reads a whole document that must be one list object (or null), calling item(value) for
  // each element of its "items". A repeated "items" member replaces the earlier one, so
  // reset() is called before each.
  template <class Reset, class Item>
  bool list(JsonText& json, Reset&& reset, Item&& item) {
    od::parser parser;
    od::document doc;
    const char* text = json.Padded();  // first: it may grow the capacity read next
    if (auto e = parser.iterate(text, json.Size(), json.Capacity()).get(doc)) return fail(e);
    od::json_type t;
    if (auto e = doc.type().get(t)) return fail(e);
    if (t == od::json_type::object) {
      od::object obj;
      if (auto e = doc.get_object().get(obj)) return fail(e);
      for (auto member : obj) {
        std::string_view key;
        if (auto e = member.unescaped_key().get(key)) return fail(e);
        if (key != "items") continue;
        od::value value;
        if (auto e = member.value().get(value)) return fail(e);
        reset();
        if (!elements(value, "items", item)) return false;
      }
    } else if (t == od::json_type::null) {
      bool isNull = false;
      if (auto e = doc.is_null().get(isNull)) return fail(e);
    } else {
      error_ = Error{strfmt::Sprintf("json: cannot unmarshal %s into a list object", typeName(t))};
      return false;
    }
    // Past the last value there is no location left; anything else is trailing content.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS) {
      error_ = Error{"invalid JSON: unexpected content after the top-level value"};
      return false;
    }
    return true;
  }

 private:
  Error error_;
};

}  // namespace

JsonText::~JsonText() {
  if (data_) ::munmap(data_, capacity_);
}

// The text lives in its own mapping: growing it remaps pages instead of copying them, and
// huge pages spare the tens of thousands of page faults that a listing of 100 MB would cost.
void JsonText::reserve(std::size_t needed) {
  if (needed <= capacity_) return;
  constexpr std::size_t kHugePage = 2 * 1024 * 1024;
  std::size_t grown = capacity_ == 0 ? kHugePage : capacity_ * 2;
  while (grown < needed) grown *= 2;
  void* p = data_ ? ::mremap(data_, capacity_, grown, MREMAP_MAYMOVE)
                  : ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, grown, MADV_HUGEPAGE);
  data_ = static_cast<char*>(p);
  capacity_ = grown;
}

void JsonText::Append(std::string_view chunk) {
  reserve(size_ + chunk.size() + simdjson::SIMDJSON_PADDING);
  if (!chunk.empty()) std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ += chunk.size();
}

const char* JsonText::Padded() {
  reserve(size_ + simdjson::SIMDJSON_PADDING);
  std::memset(data_ + size_, 0, simdjson::SIMDJSON_PADDING);
  return data_;
}

Result<std::vector<Pod>> parsePodList(JsonText& json) {
  ListReader r;
  std::vector<Pod> pods;
  auto condition = [&](std::vector<PodCondition>& out) {
    return [&r, &out](od::value v) {
      PodCondition& c = out.emplace_back();
      return r.members(v, "items.status.conditions", [&](std::string_view key, od::value m) {
        if (key == "type") return r.text(m, "items.status.conditions.type", c.Type);
        if (key == "status") return r.text(m, "items.status.conditions.status", c.Status);
        if (key == "reason") return r.text(m, "items.status.conditions.reason", c.Reason);
        return true;
      });
    };
  };
  auto pod = [&](od::value v) {
    Pod& p = pods.emplace_back();
    return r.members(v, "items", [&](std::string_view key, od::value m) {
      if (key == "metadata") {
        return r.members(m, "items.metadata", [&](std::string_view k, od::value x) {
          if (k == "name") return r.text(x, "items.metadata.name", p.Name);
          if (k == "namespace") return r.text(x, "items.metadata.namespace", p.Namespace);
          return true;
        });
      }
      if (key == "status") {
        return r.members(m, "items.status", [&](std::string_view k, od::value x) {
          if (k != "conditions") return true;
          p.Conditions.clear();
          return r.elements(x, "items.status.conditions", condition(p.Conditions));
        });
      }
      return true;
    });
  };
  if (!r.list(json, [&] { pods.clear(); }, pod)) return std::unexpected(r.error());
  return pods;
}

Result<std::vector<std::string>> parseItemNames(JsonText& json) {
  ListReader r;
  std::vector<std::string> names;
  auto item = [&](od::value v) {
    std::string& name = names.emplace_back();
    return r.members(v, "items", [&](std::string_view key, od::value m) {
      if (key != "metadata") return true;
      return r.members(m, "items.metadata", [&](std::string_view k, od::value x) {
        if (k == "name") return r.text(x, "items.metadata.name", name);
        return true;
      });
    });
  };
  if (!r.list(json, [&] { names.clear(); }, item)) return std::unexpected(r.error());
  return names;
}

Result<std::vector<std::string>> parseOwnedItemNames(JsonText& json, std::string_view apiVersion,
                                                     std::string_view kind) {
  // Listings of one kind in one namespace are small, so the whole document is read and
  // checked, as a decoder into a generic map would.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const char* text = json.Padded();
  if (auto e = parser.parse(text, json.Size(), false).get(root)) return syntaxError(e);
  if (root.is_null()) return std::vector<std::string>{};
  simdjson::dom::object top;
  if (root.get_object().get(top)) {
    return Errorf("json: cannot unmarshal %s into an object", root.is_array() ? "array" : root.is_string() ? "string"
                                                                                : root.is_bool()     ? "bool"
                                                                                                     : "number");
  }
  // Of repeated members the last one counts, as in a map.
  simdjson::dom::element items;
  bool found = false;
  for (auto [key, value] : top) {
    if (key == "items") {
      items = value;
      found = true;
    }
  }
  std::vector<std::string> names;
  simdjson::dom::array list;
  if (!found || items.get_array().get(list)) return names;

  auto member = [](simdjson::dom::object obj, std::string_view name, simdjson::dom::element& out) {
    bool hit = false;
    for (auto [key, value] : obj) {
      if (key == name) {
        out = value;
        hit = true;
      }
    }
    return hit;
  };
  for (simdjson::dom::element item : list) {
    simdjson::dom::object obj, meta;
    simdjson::dom::element metaValue, nameValue, refsValue;
    std::string_view name;
    simdjson::dom::array refs;
    if (item.get_object().get(obj)) continue;
    if (!member(obj, "metadata", metaValue) || metaValue.get_object().get(meta)) continue;
    if (!member(meta, "name", nameValue) || nameValue.get_string().get(name)) continue;
    if (!member(meta, "ownerReferences", refsValue) || refsValue.get_array().get(refs)) continue;
    for (simdjson::dom::element ref : refs) {
      simdjson::dom::object refObj;
      simdjson::dom::element av, k;
      std::string_view avText, kindText;
      if (ref.get_object().get(refObj)) continue;
      if (!member(refObj, "apiVersion", av) || av.get_string().get(avText)) continue;
      if (!member(refObj, "kind", k) || k.get_string().get(kindText)) continue;
      if (avText == apiVersion && kindText == kind) names.emplace_back(name);
    }
  }
  return names;
}

std::string jsonQuote(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // Control characters and the HTML-sensitive <, > and & as \u00XX.
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    auto [rune, width] = strfmt::DecodeRune(text, i);
    if (rune == 0xFFFD && width == 1) {
      out += "\\ufffd";
    } else if (rune == 0x2028 || rune == 0x2029) {
      out += rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.substr(i, static_cast<std::size_t>(width)));
    }
    i += static_cast<std::size_t>(width);
  }
  out += '"';
  return out;
}

}  // namespace util
