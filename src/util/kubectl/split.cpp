#include "util/kubectl/split.h"

#include <algorithm>

#include "strfmt/strfmt.h"
#include "yaml/parse.h"

namespace util {
namespace {

constexpr std::string_view kSeparator = "---";
constexpr std::string_view kKindKey = "kind:";
constexpr std::string_view kBlanks = " \t\r";

std::string_view trim(std::string_view s) {
  std::size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kBlanks) - begin + 1);
}

bool isSeparator(std::string_view line) {
  if (!line.starts_with(kSeparator)) return false;
  std::string_view rest = trim(line.substr(kSeparator.size()));
  return rest.empty() || rest.front() == '#';
}

// One document: its text without the separator lines around it.
struct Document {
  std::string_view text;
  bool object = false;  // holds more than blanks and comments
  std::string_view kind;
};

Document readDocument(std::string_view text) {
  Document doc{text, false, {}};
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::string_view content = trim(line);
    if (!content.empty() && content.front() != '#') doc.object = true;
    // Only a key at the start of the line belongs to the object itself, not to a nested record.
    if (doc.kind.empty() && line.starts_with(kKindKey)) {
      std::string_view kind = trim(line.substr(kKindKey.size()));
      if (kind.size() >= 2 && (kind.front() == '"' || kind.front() == '\'') && kind.back() == kind.front())
        kind = kind.substr(1, kind.size() - 2);
      doc.kind = kind;
    }
  }
  return doc;
}

std::vector<Document> documents(std::string_view stream) {
  std::vector<Document> docs;
  std::size_t docStart = 0;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t nl = stream.find('\n', pos);
    std::size_t lineEnd = nl == std::string_view::npos ? stream.size() : nl;
    std::size_t next = nl == std::string_view::npos ? stream.size() : nl + 1;
    if (isSeparator(stream.substr(pos, lineEnd - pos))) {
      docs.push_back(readDocument(stream.substr(docStart, pos - docStart)));
      docStart = next;
    }
    pos = next;
  }
  docs.push_back(readDocument(stream.substr(docStart)));
  return docs;
}

void join(std::string& out, std::string_view doc) {
  if (!out.empty()) out += "---\n";
  out += doc;
  if (out.back() != '\n') out += '\n';
}

// The scalar text under key in mapping, or "" when there is none.
std::string_view member(const yaml::Node* mapping, std::string_view key) {
  if (mapping == nullptr || mapping->kind != yaml::Kind::Mapping) return {};
  for (const yaml::Node* k = mapping->first; k != nullptr && k->next != nullptr; k = k->next->next) {
    if (k->kind == yaml::Kind::Scalar && k->value == key) {
      const yaml::Node* v = k->next;
      return v->kind == yaml::Kind::Scalar ? v->value : std::string_view();
    }
  }
  return {};
}

const yaml::Node* child(const yaml::Node* mapping, std::string_view key) {
  if (mapping == nullptr || mapping->kind != yaml::Kind::Mapping) return nullptr;
  for (const yaml::Node* k = mapping->first; k != nullptr && k->next != nullptr; k = k->next->next)
    if (k->kind == yaml::Kind::Scalar && k->value == key) return k->next;
  return nullptr;
}

}  // namespace

errors::Result<std::vector<StreamObject>> StreamObjects(std::string_view stream) {
  std::vector<StreamObject> objects;
  std::size_t index = 0;
  for (const Document& doc : documents(stream)) {
    ++index;
    if (!doc.object) continue;
    auto parsed = yaml::Parse(doc.text);
    if (!parsed) return errors::Errorf("document %d: %v", index, parsed.error());
    const yaml::Node* root = parsed->root;
    if (root == nullptr || root->kind != yaml::Kind::Mapping)
      return errors::Errorf("document %d: not a mapping of an object's fields", index);
    const yaml::Node* metadata = child(root, "metadata");
    objects.push_back(StreamObject{std::string(member(root, "apiVersion")), std::string(member(root, "kind")),
                                   std::string(member(metadata, "namespace")), std::string(member(metadata, "name")),
                                   doc.text});
  }
  return objects;
}

std::string JoinObjects(const std::vector<const StreamObject*>& objects) {
  std::string out;
  for (const StreamObject* o : objects) join(out, o->text);
  return out;
}

StreamCut CutStream(std::string_view stream, std::size_t parts) {
  StreamCut cut;
  std::vector<std::string_view> body;
  for (const Document& doc : documents(stream)) {
    if (!doc.object) continue;
    if (std::find(std::begin(kPrefixKinds), std::end(kPrefixKinds), doc.kind) != std::end(kPrefixKinds)) {
      join(cut.prefix, doc.text);
    } else {
      body.push_back(doc.text);
    }
  }
  parts = std::min(std::max<std::size_t>(parts, 1), body.size());
  // The first body.size() % parts parts take one object more than the rest.
  std::size_t next = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    std::size_t count = body.size() / parts + (i < body.size() % parts ? 1 : 0);
    std::string& part = cut.body.emplace_back();
    for (std::size_t j = 0; j < count; ++j) join(part, body[next++]);
  }
  return cut;
}

}  // namespace util
