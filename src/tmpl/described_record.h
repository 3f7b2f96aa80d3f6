// Exposes a described record (the configuration record, a certificate result) to the template
// engine. Field access, promoted fields of inline records, printing order and type names all
// come from the record's one describe() function; no field is listed here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gotemplate/value.h"
#include "util/config/config.h"
#include "yaml/type_name.h"

namespace tmpl {

template <class T>
class DescribedRecord;

template <class T>
gotemplate::Value containerValue(const std::optional<T>& m, const std::shared_ptr<const void>& owner);
template <class T>
gotemplate::Value containerValue(const std::vector<T>& m, const std::shared_ptr<const void>& owner);

// The value templates see for one member. owner keeps the storage of a record that nobody
// else holds (a function's result) alive for as long as a value refers to it.
template <class M>
gotemplate::Value memberValue(const M& m, const std::shared_ptr<const void>& owner);

template <class M>
gotemplate::Value recordValue(const M& m, const std::shared_ptr<const void>& owner) {
  return gotemplate::Value::Record(std::make_shared<const DescribedRecord<M>>(&m, owner));
}

template <class M>
gotemplate::Value memberValue(const M& m, const std::shared_ptr<const void>& owner) {
  using gotemplate::Value;
  if constexpr (std::is_same_v<M, std::string>) {
    return Value::String(m);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return Value::Int(m);
  } else if constexpr (std::is_same_v<M, bool>) {
    return Value::Bool(m);
  } else if constexpr (util::NamedText<M>) {
    return Value::String(m.value, M::kTypeName.data());
  } else if constexpr (util::Record<M>) {
    return recordValue(m, owner);
  } else if constexpr (std::is_same_v<M, util::StringMap>) {
    std::map<std::string, Value> items;
    for (const auto& [k, v] : m) items.emplace(k, Value::String(v));
    return Value::Map(std::move(items), yaml::TypeName<util::StringMap>::get());
  } else {
    return containerValue(m, owner);
  }
}

template <class T>
gotemplate::Value containerValue(const std::optional<T>& m, const std::shared_ptr<const void>& owner) {
  std::shared_ptr<const gotemplate::Record> proto;
  if constexpr (util::Record<T>) {
    // A nil pointer still knows its record type's fields, for the engine's messages.
    static const T empty{};
    proto = std::make_shared<const DescribedRecord<T>>(&empty, nullptr);
  }
  std::optional<gotemplate::Value> target;
  if (m) target = memberValue(*m, owner);
  // The member's own place: every read of one optional member gives the same pointer.
  const void* place = m ? &*m : nullptr;
  return gotemplate::Value::Pointer(yaml::TypeName<T>::get(), std::move(target), std::move(proto), place);
}

template <class T>
gotemplate::Value containerValue(const std::vector<T>& m, const std::shared_ptr<const void>& owner) {
  std::vector<gotemplate::Value> items;
  items.reserve(m.size());
  for (const T& item : m) items.push_back(memberValue(item, owner));
  return gotemplate::Value::List(std::move(items), yaml::TypeName<std::vector<T>>::get());
}

template <class T>
class DescribedRecord final : public gotemplate::Record {
 public:
  DescribedRecord(const T* record, std::shared_ptr<const void> owner) : record_(record), owner_(std::move(owner)) {}

  std::string TypeName() const override { return std::string(T::kTypeName); }

  std::optional<gotemplate::Value> Field(std::string_view name) const override {
    // Templates read fields tens of thousands of times per render: a per-type table found by
    // name replaces a walk over the whole description with a text comparison per member.
    const Index& index = fieldIndex(*record_);
    if (!index.usable) return fieldByWalk(name);
    const char* base = reinterpret_cast<const char*>(record_);
    // Own fields first, then those promoted from inline records: the shallower name wins.
    if (auto it = index.own.find(name); it != index.own.end()) return it->second.value(base + it->second.offset, owner_);
    for (const Promoted& p : index.promoted) {
      if (auto found = p.field(base + p.offset, owner_, name)) return found;
    }
    return std::nullopt;
  }

  std::vector<std::string> FieldNames() const override {
    NameLister lister;
    describe(lister, *record_);
    return std::move(lister.names);
  }

  const T& record() const { return *record_; }

 private:
  using Owner = std::shared_ptr<const void>;
  using MemberValueFn = gotemplate::Value (*)(const void* member, const Owner& owner);
  using PromotedFieldFn = std::optional<gotemplate::Value> (*)(const void* member, const Owner& owner,
                                                               std::string_view name);
  struct Own {
    std::size_t offset;
    MemberValueFn value;
  };
  struct Promoted {
    std::size_t offset;
    PromotedFieldFn field;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Each member by its place inside the record, so one table serves every record of type T.
  struct Index {
    bool usable = true;  // false if the description named anything outside the record itself
    std::unordered_map<std::string, Own, NameHash, std::equal_to<>> own;
    std::vector<Promoted> promoted;
  };
  struct IndexBuilder {
    const T& record;
    Index index;
    std::optional<std::size_t> offsetOf(const void* member) {
      auto at = reinterpret_cast<std::uintptr_t>(member), start = reinterpret_cast<std::uintptr_t>(&record);
      if (at < start || at >= start + sizeof(T)) {
        index.usable = false;
        return std::nullopt;
      }
      return at - start;
    }
    template <class M>
    void field(std::string_view goName, std::string_view, const M& m) {
      if (auto offset = offsetOf(&m)) {
        index.own.try_emplace(std::string(goName), Own{*offset, [](const void* p, const Owner& owner) {
                                                       return memberValue(*static_cast<const M*>(p), owner);
                                                     }});
      }
    }
    template <class M>
    void inline_record(std::string_view goName, const M& m) {
      auto offset = offsetOf(&m);
      if (!offset) return;
      index.own.try_emplace(std::string(goName), Own{*offset, [](const void* p, const Owner& owner) {
                                                     return recordValue(*static_cast<const M*>(p), owner);
                                                   }});
      index.promoted.push_back({*offset, [](const void* p, const Owner& owner, std::string_view name) {
                                  return DescribedRecord<M>(static_cast<const M*>(p), owner).Field(name);
                                }});
    }
  };

  // Built from the first record asked: members sit at the same offsets in every record of T.
  static const Index& fieldIndex(const T& record) {
    static const Index index = [&] {
      IndexBuilder builder{record, {}};
      describe(builder, record);
      return std::move(builder.index);
    }();
    return index;
  }

  std::optional<gotemplate::Value> fieldByWalk(std::string_view name) const {
    OwnFieldFinder own{name, owner_, std::nullopt};
    describe(own, *record_);
    if (own.found) return own.found;
    PromotedFieldFinder promoted{name, owner_, std::nullopt};
    describe(promoted, *record_);
    return promoted.found;
  }

  struct OwnFieldFinder {
    std::string_view name;
    const std::shared_ptr<const void>& owner;
    std::optional<gotemplate::Value> found;
    template <class M>
    void field(std::string_view goName, std::string_view, const M& m) {
      if (!found && goName == name) found = memberValue(m, owner);
    }
    template <class M>
    void inline_record(std::string_view goName, const M& m) {
      if (!found && goName == name) found = recordValue(m, owner);
    }
  };
  struct PromotedFieldFinder {
    std::string_view name;
    const std::shared_ptr<const void>& owner;
    std::optional<gotemplate::Value> found;
    template <class M>
    void field(std::string_view, std::string_view, const M&) {}
    template <class M>
    void inline_record(std::string_view, const M& m) {
      if (!found) found = DescribedRecord<M>(&m, owner).Field(name);
    }
  };
  struct NameLister {
    std::vector<std::string> names;
    template <class M>
    void field(std::string_view goName, std::string_view, const M&) {
      names.emplace_back(goName);
    }
    template <class M>
    void inline_record(std::string_view goName, const M&) {
      names.emplace_back(goName);
    }
  };

  const T* record_;
  std::shared_ptr<const void> owner_;
};

// A record that a function returns by value: the value owns it.
template <class T>
gotemplate::Value OwnedRecordValue(T record) {
  auto owned = std::make_shared<const T>(std::move(record));
  return recordValue(*owned, owned);
}

}  // namespace tmpl
