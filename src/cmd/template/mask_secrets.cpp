#include "cmd/template/mask_secrets.h"

#include <vector>

#include "strfmt/strfmt.h"
#include "yaml/parse.h"

namespace cmd {
namespace {

// The stream's lines, each with its line feed.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    out.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return out;
}

bool isSeparator(std::string_view line) {
  if (!line.starts_with("---")) return false;
  return line.size() == 3 || line[3] == '\n' || line[3] == ' ' || line[3] == '\t' || line[3] == '\r';
}

const yaml::Node* valueOf(const yaml::Node* mapping, std::string_view key) {
  for (const yaml::Node* k = mapping->first; k && k->next; k = k->next->next)
    if (k->kind == yaml::Kind::Scalar && k->value == key) return k->next;
  return nullptr;
}

// A key as it can stand plain in block style without changing its meaning; otherwise quoted.
std::string keyText(std::string_view key) {
  static constexpr std::string_view kTyped[] = {"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"};
  bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9') && key[0] != '-';
  for (char c : key)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.');
  std::string lower;
  for (char c : key) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (auto word : kTyped) plain = plain && lower != word;
  return plain ? std::string(key) : strfmt::Sprintf("%q", key);
}

// Masks one document, given as its lines; documents other than Secrets come back unchanged.
errors::Status maskDocument(std::vector<std::string>& doc) {
  std::string text;
  for (const auto& l : doc) text += l;
  if (text.find("Secret") == std::string::npos) return {};
  auto parsed = yaml::Parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const yaml::Node* root = parsed->root;
  if (!root || root->kind != yaml::Kind::Mapping) return {};
  const yaml::Node* kind = valueOf(root, "kind");
  if (!kind || kind->kind != yaml::Kind::Scalar || kind->value != "Secret") return {};

  // Each masked mapping is written again from its key's line up to the next top-level key.
  struct Rewrite {
    std::size_t from, to;  // 0-based lines, to exclusive
    std::vector<std::string> lines;
  };
  std::vector<Rewrite> rewrites;
  for (const yaml::Node* k = root->first; k && k->next; k = k->next->next) {
    const yaml::Node* v = k->next;
    bool data = k->value == "data";
    if ((!data && k->value != "stringData") || v->kind != yaml::Kind::Mapping || v->size == 0) continue;
    const yaml::Node* following = v->next;
    if (root->line == k->line && root->first != k) return errors::Fail("a Secret in flow style cannot be masked");
    if (following && following->line == k->line) return errors::Fail("a Secret in flow style cannot be masked");
    std::size_t from = static_cast<std::size_t>(k->line - 1);
    std::size_t to = following ? static_cast<std::size_t>(following->line - 1) : doc.size();
    const std::string& keyLine = doc[from];
    std::string indent = keyLine.substr(0, keyLine.find_first_not_of(' '));
    Rewrite r{from, to, {indent + keyText(k->value) + ":\n"}};
    for (const yaml::Node* e = v->first; e && e->next; e = e->next->next)
      r.lines.push_back(indent + "  " + keyText(e->value) + ": " +
                        std::string(data ? kMaskedData : kMaskedStringData) + "\n");
    rewrites.push_back(std::move(r));
  }
  for (auto r = rewrites.rbegin(); r != rewrites.rend(); ++r) {
    doc.erase(doc.begin() + static_cast<std::ptrdiff_t>(r->from), doc.begin() + static_cast<std::ptrdiff_t>(r->to));
    doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(r->from), r->lines.begin(), r->lines.end());
  }
  return {};
}

}  // namespace

errors::Result<std::string> MaskSecrets(std::string_view stream) {
  std::string out;
  out.reserve(stream.size());
  std::vector<std::string> doc;
  int number = 1;
  auto flush = [&]() -> errors::Status {
    if (auto st = maskDocument(doc); !st) return errors::Errorf("document %d: %v", number, st.error());
    for (const auto& l : doc) out += l;
    doc.clear();
    return {};
  };
  for (std::string_view line : lines(stream)) {
    if (!isSeparator(line)) {
      doc.emplace_back(line);
      continue;
    }
    if (auto st = flush(); !st) return std::unexpected(st.error());
    out += line;
    ++number;
  }
  if (auto st = flush(); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace cmd
