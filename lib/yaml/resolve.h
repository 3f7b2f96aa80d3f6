// YAML 1.1 resolution of scalars: what type a plain scalar's text denotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "strfmt/error.h"
#include "yaml/node.h"

namespace yaml {

inline constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTimestampTag = "tag:yaml.org,2002:timestamp";
inline constexpr std::string_view kBinaryTag = "tag:yaml.org,2002:binary";
inline constexpr std::string_view kMergeTag = "tag:yaml.org,2002:merge";
inline constexpr std::string_view kSeqTag = "tag:yaml.org,2002:seq";
inline constexpr std::string_view kMapTag = "tag:yaml.org,2002:map";

// "tag:yaml.org,2002:int" -> "!!int"; other tags unchanged.
std::string ShortTag(std::string_view tag);

// A scalar's text as messages quote it: a text of 11 or more characters is cut to its
// first seven and "...", so that a long value (a key, a password) is never shown whole.
std::string ShortValue(std::string_view value);

struct Scalar {
  enum class Type { Null, Bool, Int, Uint, Float, Timestamp, Str, Other } type = Type::Str;
  std::string tag;  // long form of the resolved tag
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;  // Uint: a whole number above the signed range
  double f = 0;
};

// Resolves a scalar node: plain untagged scalars by their text (booleans y/yes/true/on
// and n/no/false/off in three cases, null as ~, null or nothing, integers in decimal, 0x,
// 0o, leading-0 octal and 0b with sign and underscores, floats, timestamps), tagged ones
// by their tag. A quoted or block scalar is text. Fails only when an explicit standard tag
// contradicts the text ("cannot decode !!str `abc` as a !!int").
errors::Result<Scalar> Resolve(const Node& scalar);

// The null test the decoder applies before anything else: ~, null, an empty plain value,
// or an explicit !!null tag.
bool IsNull(const Node& node);

}  // namespace yaml
