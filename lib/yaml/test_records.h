// Small described records for the decoder's tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "yaml/described.h"

namespace yamltest {

struct Name {
  static constexpr std::string_view kTypeName = "main.Name";
  static constexpr bool kNamedText = true;
  std::string value;
};

struct Base {
  static constexpr std::string_view kTypeName = "main.Base";
  std::string Enabled;
  std::int64_t Count = 0;
};
template <class V, yaml::SameRecord<Base> R>
void describe(V& v, R& r) {
  v.field("Enabled", "enabled", r.Enabled);
  v.field("Count", "count", r.Count);
}

struct Middle {
  static constexpr std::string_view kTypeName = "main.Middle";
  yamltest::Base Base;
  std::string Schedule;
};
template <class V, yaml::SameRecord<Middle> R>
void describe(V& v, R& r) {
  v.inline_record("Base", r.Base);
  v.field("Schedule", "schedule", r.Schedule);
}

struct Item {
  static constexpr std::string_view kTypeName = "main.Item";
  std::string Name;
  std::optional<std::int64_t> Poll;
};
template <class V, yaml::SameRecord<Item> R>
void describe(V& v, R& r) {
  v.field("Name", "name", r.Name);
  v.field("Poll", "poll", r.Poll);
}

struct Root {
  static constexpr std::string_view kTypeName = "main.Root";
  std::string Text;
  std::int64_t Int = 0;
  bool Flag = false;
  std::optional<bool> MaybeFlag;
  std::optional<std::string> MaybeText;
  std::optional<yamltest::Item> MaybeItem;
  std::vector<std::string> Texts;
  std::vector<yamltest::Item> Items;
  std::map<std::string, std::string> Labels;
  yamltest::Middle Middle;
  yamltest::Name Mode;
};
template <class V, yaml::SameRecord<Root> R>
void describe(V& v, R& r) {
  v.field("Text", "text", r.Text);
  v.field("Int", "int", r.Int);
  v.field("Flag", "flag", r.Flag);
  v.field("MaybeFlag", "maybeFlag", r.MaybeFlag);
  v.field("MaybeText", "maybeText", r.MaybeText);
  v.field("MaybeItem", "maybeItem", r.MaybeItem);
  v.field("Texts", "texts", r.Texts);
  v.field("Items", "items", r.Items);
  v.field("Labels", "labels", r.Labels);
  v.field("Middle", "middle", r.Middle);
  v.field("Mode", "mode", r.Mode);
}

}  // namespace yamltest
