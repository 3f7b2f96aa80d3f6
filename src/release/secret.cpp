#include "release/secret.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "release/compress.h"
#include "strfmt/strfmt.h"
#include "tmpl/text.h"
#include "util/config/rules.h"

namespace release {
namespace {

using StringMap = std::map<std::string, std::string, std::less<>>;

std::string quote(std::string_view s) { return json::Quote(s); }

std::string textOr(const StringMap& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// The record's fields besides the stream, as the JSON kept under the "record" key.
std::string recordJson(const Record& r) {
  std::string out = "{\"format\":" + std::to_string(kRecordFormat);
  out += ",\"scope\":{\"kind\":" + quote(KindName(r.scope.kind)) + ",\"name\":" + quote(r.scope.name) + "}";
  out += ",\"revision\":" + std::to_string(r.revision);
  out += ",\"status\":" + quote(StatusName(r.status));
  out += ",\"time\":" + quote(r.time);
  out += ",\"toolVersion\":" + quote(r.toolVersion);
  out += ",\"description\":" + quote(r.description);
  out += ",\"configDigest\":" + quote(r.configDigest);
  out += ",\"error\":" + quote(r.error);
  out += ",\"objects\":[";
  for (std::size_t i = 0; i < r.objects.size(); ++i) {
    const ObjectRef& o = r.objects[i];
    if (i) out.push_back(',');
    out += "{\"apiVersion\":" + quote(o.apiVersion) + ",\"kind\":" + quote(o.kind) + ",\"namespace\":" +
           quote(o.namespace_) + ",\"name\":" + quote(o.name) + "}";
  }
  return out + "]}";
}

// Reading JSON: each helper consumes the value at hand.
errors::Status readText(json::Reader& r, std::string_view field, std::string& out) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::Null) {
    out.clear();
    return r.ReadNull();
  }
  if (*kind != json::Kind::String)
    return errors::Errorf("json: cannot unmarshal %s into field %s of type string", json::KindName(*kind), field);
  auto s = r.ReadString();
  if (!s) return std::unexpected(s.error());
  out.assign(*s);
  return {};
}

errors::Status readInt(json::Reader& r, std::string_view field, std::int64_t& out) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::Number)
    return errors::Errorf("json: cannot unmarshal %s into field %s of type int64", json::KindName(*kind), field);
  auto n = r.ReadNumber();
  if (!n) return std::unexpected(n.error());
  auto value = number(*n);
  if (!value) return errors::Errorf("json: cannot unmarshal number %s into field %s of type int64", *n, field);
  out = *value;
  return {};
}

// Walks the object at hand, member(key) consuming each value; null reads as no members.
template <class Member>
errors::Status readObject(json::Reader& r, std::string_view field, Member&& member) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::Null) return r.ReadNull();
  if (*kind != json::Kind::Object)
    return errors::Errorf("json: cannot unmarshal %s into field %s of type object", json::KindName(*kind), field);
  if (auto st = r.EnterObject(); !st) return st;
  std::string_view key;
  for (;;) {
    auto more = r.NextMember(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto st = member(std::string(key)); !st) return st;
  }
}

template <class Element>
errors::Status readArray(json::Reader& r, std::string_view field, Element&& element) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::Null) return r.ReadNull();
  if (*kind != json::Kind::Array)
    return errors::Errorf("json: cannot unmarshal %s into field %s of type array", json::KindName(*kind), field);
  if (auto st = r.EnterArray(); !st) return st;
  for (;;) {
    auto more = r.NextElement();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto st = element(); !st) return st;
  }
}

errors::Status readStringMap(json::Reader& r, std::string_view field, StringMap& out) {
  return readObject(r, field, [&](const std::string& key) { return readText(r, field, out[key]); });
}

// What a listed Secret holds that a record is read from.
struct RawSecret {
  std::string name;
  StringMap labels, annotations, data;
};

errors::Status readSecret(json::Reader& r, RawSecret& s) {
  return readObject(r, "items", [&](const std::string& key) -> errors::Status {
    if (key == "metadata") {
      return readObject(r, "metadata", [&](const std::string& m) -> errors::Status {
        if (m == "name") return readText(r, "metadata.name", s.name);
        if (m == "labels") return readStringMap(r, "metadata.labels", s.labels);
        if (m == "annotations") return readStringMap(r, "metadata.annotations", s.annotations);
        return r.Skip();
      });
    }
    if (key == "data") return readStringMap(r, "data", s.data);
    return r.Skip();
  });
}

// What the objects of a record may hold. Pruning hands them to `kubectl delete KIND NAME -n
// NAMESPACE` as arguments and names them on the terminal, so a planted "--all" or an escape
// sequence must not get that far: each is held to the characters the API server allows in it.
constexpr std::size_t kMaxObjectName = 253;  // a DNS subdomain, the longest name of any kind
constexpr std::size_t kMaxLabel = 63;        // a DNS label: a namespace, a kind, a version

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// A DNS label: lowercase letters, digits and '-', starting and ending with a letter or digit.
bool dnsLabel(std::string_view s) { return s.size() <= kMaxLabel && util::LabelShaped(s); }

// A kind ("ConfigMap") is letters and digits; an apiVersion is a version ("v1") or a group
// and a version ("apps/v1", "zelvan.orvane.io/v1alpha1"); a name starts with a letter or
// digit and holds no '/', ',', blank or control character (RBAC's "system:..." names pass).
errors::Status checkObject(const ObjectRef& o) {
  auto refuse = [](std::string_view field, std::string_view value) {
    return errors::Errorf("objects: %s %q is not one the API server would take", field, value);
  };
  if (o.kind.empty() || o.kind.size() > kMaxLabel || !std::all_of(o.kind.begin(), o.kind.end(), alnum))
    return refuse("kind", o.kind);
  std::string_view version = o.apiVersion, group;
  if (std::size_t slash = version.find('/'); slash != std::string_view::npos) {
    group = version.substr(0, slash);
    version.remove_prefix(slash + 1);
  }
  auto groupPart = [](std::string_view g) {
    for (std::size_t start = 0; start <= g.size();) {
      std::size_t dot = std::min(g.find('.', start), g.size());
      if (!dnsLabel(g.substr(start, dot - start))) return false;
      start = dot + 1;
    }
    return true;
  };
  // A document without one still names an object: kubectl refused it when it was applied.
  const bool grouped = o.apiVersion.find('/') != std::string::npos;
  const bool versionOk = o.apiVersion.empty() || (dnsLabel(version) && (!grouped || groupPart(group)));
  if (!versionOk || o.apiVersion.size() > kMaxObjectName)
    return refuse("apiVersion", o.apiVersion);
  if (!o.namespace_.empty() && !dnsLabel(o.namespace_)) return refuse("namespace", o.namespace_);
  auto nameChar = [](char c) { return alnum(c) || c == '-' || c == '.' || c == '_' || c == ':' || c == '@' || c == '+'; };
  if (o.name.empty() || o.name.size() > kMaxObjectName || !alnum(o.name.front()) ||
      !std::all_of(o.name.begin(), o.name.end(), nameChar))
    return refuse("name", o.name);
  return {};
}

errors::Result<Record> parseRecordJson(std::string_view text) {
  json::Reader r(text);
  Record rec;
  std::int64_t format = 0;
  std::string kind, status;
  auto top = json::ReadObject(r, [&](std::string_view k) -> errors::Status {
    std::string key(k);
    if (key == "format") return readInt(r, key, format);
    if (key == "scope") {
      return readObject(r, key, [&](const std::string& m) -> errors::Status {
        if (m == "kind") return readText(r, "scope.kind", kind);
        if (m == "name") return readText(r, "scope.name", rec.scope.name);
        return r.Skip();
      });
    }
    if (key == "revision") return readInt(r, key, rec.revision);
    if (key == "status") return readText(r, key, status);
    if (key == "time") return readText(r, key, rec.time);
    if (key == "toolVersion") return readText(r, key, rec.toolVersion);
    if (key == "description") return readText(r, key, rec.description);
    if (key == "configDigest") return readText(r, key, rec.configDigest);
    if (key == "error") return readText(r, key, rec.error);
    if (key == "objects") {
      return readArray(r, key, [&]() -> errors::Status {
        ObjectRef& o = rec.objects.emplace_back();
        return readObject(r, "objects", [&](const std::string& m) -> errors::Status {
          if (m == "apiVersion") return readText(r, "objects.apiVersion", o.apiVersion);
          if (m == "kind") return readText(r, "objects.kind", o.kind);
          if (m == "namespace") return readText(r, "objects.namespace", o.namespace_);
          if (m == "name") return readText(r, "objects.name", o.name);
          return r.Skip();
        });
      });
    }
    return r.Skip();
  });
  if (!top) return std::unexpected(top.error());
  if (*top != json::Kind::Object) return errors::Errorf("json: the record is a JSON %s, not an object", json::KindName(*top));
  if (format > kRecordFormat)
    return errors::Errorf("written in record format %d by a newer zelvanctl; this one reads up to format %d: use a newer zelvanctl",
                          format, kRecordFormat);
  if (format < 1) return errors::Fail("the record names no format");
  for (const ObjectRef& o : rec.objects)
    if (auto st = checkObject(o); !st) return std::unexpected(st.error());
  auto parsed = ParseKind(kind);
  if (!parsed) return errors::Errorf("unknown scope kind %q", kind);
  rec.scope.kind = *parsed;
  if (status == "deployed") {
    rec.status = RecordStatus::Deployed;
  } else if (status == "failed") {
    rec.status = RecordStatus::Failed;
  } else {
    return errors::Errorf("unknown status %q", status);
  }
  return rec;
}

errors::Result<Record> decodeSecret(const RawSecret& s, std::int64_t labelRevision) {
  // The format label is read first: a later layout may keep its data under other keys.
  std::string formatText = textOr(s.labels, kFormatLabel);
  auto format = number(formatText);
  if (!format) return errors::Errorf("label %s is %q, not a record format", kFormatLabel, formatText);
  if (*format > kRecordFormat)
    return errors::Errorf("written in record format %d by a newer zelvanctl; this one reads up to format %d: use a newer zelvanctl",
                          *format, kRecordFormat);

  auto recordData = tmpl::Base64Decode(textOr(s.data, kRecordKey));
  if (!recordData || recordData->empty()) return errors::Errorf("data.%s: missing or not base64", kRecordKey);
  auto rec = parseRecordJson(*recordData);
  if (!rec) return errors::Errorf("data.%s: %v", kRecordKey, rec.error());

  auto streamData = tmpl::Base64Decode(textOr(s.data, kStreamKey));
  if (!streamData) return errors::Errorf("data.%s: not base64", kStreamKey);
  auto stream = Decompress(*streamData);
  if (!stream) return errors::Errorf("data.%s: %v", kStreamKey, stream.error());
  rec->stream = std::move(*stream);

  if (rec->revision < 1 || rec->revision > kMaxRevision)
    return errors::Errorf("revision %d is not one from 1 to %d", rec->revision, kMaxRevision);
  // The metadata that listings select by must tell of the same record as its data.
  if (rec->revision != labelRevision)
    return errors::Errorf("label %s is %q but the record holds revision %d", kRevisionLabel,
                          textOr(s.labels, kRevisionLabel), rec->revision);
  if (ScopeId(rec->scope) != textOr(s.labels, kScopeLabel) ||
      textOr(s.annotations, kScopeKindAnnotation) != KindName(rec->scope.kind) ||
      textOr(s.annotations, kScopeNameAnnotation) != rec->scope.name)
    return errors::Errorf("its labels and annotations name another scope than its data (%s)",
                          DisplayText(Describe(rec->scope)));
  return rec;
}

}  // namespace

std::string SecretName(const Scope& scope, std::int64_t revision) {
  return strfmt::Sprintf("zelvanctl.%s.v%d", ScopeId(scope), revision);
}

std::string AllRecordsSelector() { return strfmt::Sprintf("%s=%s", kManagedByLabel, kManagedBy); }

std::string ScopeSelector(const Scope& scope) {
  return strfmt::Sprintf("%s,%s=%s", AllRecordsSelector(), kScopeLabel, ScopeId(scope));
}

errors::Result<std::string> EncodeSecret(const Record& record) {
  auto compressed = Compress(record.stream);
  if (!compressed) return errors::Errorf("unable to compress the release record of %s: %v", Describe(record.scope), compressed.error());
  std::string fields = recordJson(record);
  std::size_t size = fields.size() + compressed->size();
  if (size > kMaxSecretData)
    return errors::Errorf("release record of %s is %d bytes, more than the %d a Secret holds; no record is written",
                          Describe(record.scope), size, kMaxSecretData);

  std::string out = "{\"apiVersion\":\"v1\",\"kind\":\"Secret\",\"type\":" + quote(kSecretType);
  out += ",\"metadata\":{\"name\":" + quote(SecretName(record.scope, record.revision));
  out += ",\"namespace\":" + quote(kRecordNamespace);
  out += ",\"labels\":{" + quote(kManagedByLabel) + ":" + quote(kManagedBy);
  out += "," + quote(kScopeLabel) + ":" + quote(ScopeId(record.scope));
  out += "," + quote(kRevisionLabel) + ":" + quote(std::to_string(record.revision));
  out += "," + quote(kStatusLabel) + ":" + quote(StatusName(record.status));
  out += "," + quote(kFormatLabel) + ":" + quote(std::to_string(kRecordFormat)) + "}";
  out += ",\"annotations\":{" + quote(kScopeKindAnnotation) + ":" + quote(KindName(record.scope.kind));
  out += "," + quote(kScopeNameAnnotation) + ":" + quote(record.scope.name) + "}}";
  out += ",\"data\":{" + quote(kRecordKey) + ":" + quote(tmpl::Base64Encode(fields));
  out += "," + quote(kStreamKey) + ":" + quote(tmpl::Base64Encode(*compressed)) + "}}\n";
  return out;
}

errors::Result<std::vector<Listed>> DecodeSecretList(std::string_view text) {
  json::Reader r(text);
  std::vector<Listed> listed;
  auto top = json::ReadObject(r, [&](std::string_view key) -> errors::Status {
    if (key != "items") return r.Skip();
    return readArray(r, "items", [&]() -> errors::Status {
      RawSecret raw;
      if (auto st = readSecret(r, raw); !st) return st;
      Listed& entry = listed.emplace_back();
      entry.secretName = raw.name;
      entry.scopeId = textOr(raw.labels, kScopeLabel);
      entry.revision = number(textOr(raw.labels, kRevisionLabel)).value_or(0);
      if (entry.revision < 1 || entry.revision > kMaxRevision) entry.revision = 0;
      if (auto kind = ParseKind(textOr(raw.annotations, kScopeKindAnnotation)))
        entry.annotated = Scope{*kind, Named(*kind) ? textOr(raw.annotations, kScopeNameAnnotation) : std::string()};
      entry.record = decodeSecret(raw, entry.revision);
      if (!entry.record)
        entry.record = errors::Errorf("unable to read release record %s: %v", raw.name, entry.record.error());
      return {};
    });
  });
  if (!top) return errors::Errorf("unable to read the release records: %v", top.error());
  if (*top != json::Kind::Object && *top != json::Kind::Null)
    return errors::Errorf("unable to read the release records: json: a JSON %s, not a list", json::KindName(*top));
  return listed;
}

std::vector<const Listed*> OfScope(const std::vector<Listed>& listed, const Scope& scope) {
  const std::string id = ScopeId(scope);
  std::vector<const Listed*> out;
  for (const Listed& l : listed) {
    if (l.scopeId != id) continue;
    if (l.record && l.record->scope != scope) continue;
    out.push_back(&l);
  }
  return out;
}

}  // namespace release
