#include "util/config/origin.h"

#include <charconv>
#include <utility>

#include "strfmt/strfmt.h"
#include "yaml/decode.h"
#include "yaml/parse.h"
#include "yaml/resolve.h"

namespace util {
namespace {

// Aliases deeper than this are not followed; the load refused worse texts already.
constexpr int kMaxAliasDepth = 100;

const yaml::Node* deref(const yaml::Node* n) {
  for (int depth = 0; n && n->kind == yaml::Kind::Alias && depth < kMaxAliasDepth; ++depth) n = n->alias;
  return n && n->kind == yaml::Kind::Alias ? nullptr : n;
}

// The value of key in a mapping, "<<" merges included (keys written beside the merge win).
const yaml::Node* valueOf(const yaml::Node* map, std::string_view key, int depth = 0) {
  map = deref(map);
  if (!map || map->kind != yaml::Kind::Mapping || depth > kMaxAliasDepth) return nullptr;
  std::vector<const yaml::Node*> merged;
  for (const yaml::Node* k = map->first; k && k->next; k = k->next->next) {
    if (yaml::detail::IsMergeKey(*k)) {
      merged.push_back(k->next);
      continue;
    }
    if (k->kind == yaml::Kind::Scalar && k->value == key) return k->next;
  }
  for (const yaml::Node* m : merged) {
    const yaml::Node* target = deref(m);
    if (!target) continue;
    if (target->kind == yaml::Kind::Sequence) {
      for (const yaml::Node* c = target->first; c; c = c->next)
        if (const yaml::Node* v = valueOf(c, key, depth + 1)) return v;
    } else if (const yaml::Node* v = valueOf(target, key, depth + 1)) {
      return v;
    }
  }
  return nullptr;
}

// Whether a value written in a file replaces the one beneath it: the merge keeps the
// value beneath for null and for an empty text.
bool wins(const yaml::Node& n) {
  if (n.kind != yaml::Kind::Scalar) return true;
  return !yaml::IsNull(n) && !n.value.empty();
}

// Every key pattern a tree writes, with prefix before it.
void collectPatterns(const yaml::Node* n, const std::string& prefix, std::set<std::string, std::less<>>& out,
                     std::set<std::pair<const yaml::Node*, std::string>>& seen) {
  n = deref(n);
  if (!n || !seen.emplace(n, prefix).second) return;
  if (n->kind == yaml::Kind::Sequence) {
    for (const yaml::Node* c = n->first; c; c = c->next) collectPatterns(c, prefix + "[]", out, seen);
    return;
  }
  if (n->kind != yaml::Kind::Mapping) return;
  for (const yaml::Node* k = n->first; k && k->next; k = k->next->next) {
    if (yaml::detail::IsMergeKey(*k)) {
      collectPatterns(k->next, prefix, out, seen);
      continue;
    }
    if (k->kind != yaml::Kind::Scalar) continue;
    std::string key = prefix.empty() ? std::string(k->value) : prefix + "." + std::string(k->value);
    out.insert(key);
    collectPatterns(k->next, key, out, seen);
  }
}

// A --set path's raw steps: keys, and "[...]" selectors kept whole. The rest of a path
// after a map's key belongs to the key; such steps never match a checked setting.
std::vector<std::string> rawSteps(std::string_view path) {
  std::vector<std::string> steps;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') {
      ++i;
      continue;
    }
    std::size_t end = path[i] == '[' ? path.find(']', i) : path.find_first_of(".[", i);
    if (end == std::string_view::npos) end = path.size();
    else if (path[i] == '[') ++end;
    steps.emplace_back(path.substr(i, end - i));
    i = end;
  }
  return steps;
}

std::string patternOfSteps(const std::vector<std::string>& steps) {
  std::string out;
  for (const std::string& s : steps) {
    if (s.starts_with('[')) out += "[]";
    else out += (out.empty() ? "" : ".") + s;
  }
  return out;
}

std::string pathOf(const std::vector<PathStep>& steps, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto* key = std::get_if<std::string>(&steps[i])) out += (out.empty() ? "" : ".") + *key;
    else out += strfmt::Sprintf("[%d]", std::get<std::size_t>(steps[i]));
  }
  return out;
}

}  // namespace

std::vector<PathStep> SplitPath(std::string_view path) {
  std::vector<PathStep> steps;
  for (const std::string& raw : rawSteps(path)) {
    if (raw.starts_with('[')) {
      std::size_t index = 0;
      std::from_chars(raw.data() + 1, raw.data() + raw.size() - 1, index);
      steps.emplace_back(index);
    } else {
      steps.emplace_back(raw);
    }
  }
  return steps;
}

std::string PathPattern(std::string_view path) { return patternOfSteps(rawSteps(path)); }

Origins::Origins(const std::vector<SourceText>& files, const std::vector<std::string>& settings, Record record)
    : record_(std::move(record)) {
  for (const SourceText& f : files) {
    auto doc = yaml::Parse(f.text);
    files_.push_back({f.path, doc ? std::move(*doc) : yaml::Document{}});
  }
  if (!files_.empty()) {
    std::set<std::pair<const yaml::Node*, std::string>> seen;
    collectPatterns(files_.front().doc.root, "", listed_, seen);
  }
  for (const std::string& s : settings) {
    std::size_t eq = s.find('=');
    // The path ends at the first '=' outside brackets.
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '[') depth++;
      if (s[i] == ']' && depth > 0) depth--;
      if (s[i] == '=' && depth == 0) {
        eq = i;
        break;
      }
    }
    if (eq == std::string::npos) continue;
    settings_.push_back({s.substr(0, eq), rawSteps(s.substr(0, eq))});
  }
}

bool Origins::ListedByDefaults(std::string_view pattern) const { return listed_.find(pattern) != listed_.end(); }

bool Origins::settingMatches(const Setting& setting, const std::vector<PathStep>& steps) const {
  if (setting.steps.size() > steps.size()) return false;
  for (std::size_t i = 0; i < setting.steps.size(); ++i) {
    const std::string& raw = setting.steps[i];
    if (const auto* key = std::get_if<std::string>(&steps[i])) {
      if (raw != *key) return false;
      continue;
    }
    std::size_t index = std::get<std::size_t>(steps[i]);
    if (!raw.starts_with('[')) return false;
    std::string_view selector = std::string_view(raw).substr(1, raw.size() - 2);
    std::size_t eq = selector.find('=');
    if (eq == std::string_view::npos) {
      if (selector != std::to_string(index)) return false;
      continue;
    }
    // envs[name=test]: the entry whose key holds that text.
    std::string entry = pathOf(steps, i + 1) + "." + std::string(selector.substr(0, eq));
    if (!record_.text || record_.text(entry) != selector.substr(eq + 1)) return false;
  }
  return true;
}

int Origins::lineIn(const File& file, const std::vector<PathStep>& steps, bool isDefaults) const {
  const yaml::Node* n = deref(file.doc.root);
  if (!n) return 0;
  int ownerLine = 0;  // a list or optional record this file gives replaces everything below it
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const yaml::Node* next = nullptr;
    if (const auto* key = std::get_if<std::string>(&steps[i])) {
      next = valueOf(n, *key);
    } else if (n->kind == yaml::Kind::Sequence) {
      next = n->child(std::get<std::size_t>(steps[i]));
    }
    next = deref(next);
    // Not given here: the file decides only when something above replaced the value whole
    // (a layered envs: list whose entry lacks the key), and then the deepest entry it gives
    // is where the operator must look.
    if (!next || yaml::IsNull(*next)) return ownerLine != 0 ? n->line : 0;
    std::string prefix = pathOf(steps, i + 1);
    bool whole = record_.replacedWhole && record_.replacedWhole(prefix);
    if (whole && (next->kind != yaml::Kind::Sequence || next->size > 0)) ownerLine = next->line;
    n = next;
  }
  if (wins(*n) || isDefaults) return n->line;
  return ownerLine;
}

std::string Origins::Of(std::string_view path) const {
  std::vector<PathStep> steps = SplitPath(path);
  for (auto it = settings_.rbegin(); it != settings_.rend(); ++it)
    if (settingMatches(*it, steps)) return strfmt::Sprintf("--set %s", it->path);
  for (std::size_t i = files_.size(); i-- > 1;) {
    if (int line = lineIn(files_[i], steps, false)) return strfmt::Sprintf("%s: line %d", files_[i].path, line);
  }
  if (!files_.empty()) {
    if (int line = lineIn(files_[0], steps, true)) return strfmt::Sprintf("default (%s: line %d)", files_[0].path, line);
  }
  return "default";
}

}  // namespace util
