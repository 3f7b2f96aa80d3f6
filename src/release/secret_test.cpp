#include "release/secret.h"

#include <gtest/gtest.h>

#include <limits>

#include "release/compress.h"
#include "release/testing.h"
#include "tmpl/text.h"

namespace release {
namespace {

using testing::Listing;
using testing::MakeRecord;
using testing::SecretJson;
using nlohmann::json;

TEST(EncodeSecret, NameLabelsAndAnnotations) {
  Record r = MakeRecord({ScopeKind::Env, "Team_A"}, 3);
  json s = SecretJson(r);
  const std::string id = ScopeId(r.scope);
  EXPECT_EQ(s["kind"], "Secret");
  EXPECT_EQ(s["metadata"]["name"], "zelvanctl." + id + ".v3");
  EXPECT_EQ(s["metadata"]["namespace"], "zelvan-system");
  EXPECT_EQ(s["metadata"]["labels"],
            json({{"app.kubernetes.io/managed-by", "zelvanctl"},
                  {"zelvanctl.io/scope", id},
                  {"zelvanctl.io/revision", "3"},
                  {"zelvanctl.io/status", "deployed"},
                  {"zelvanctl.io/record-format", "1"}}));
  EXPECT_EQ(s["metadata"]["annotations"], json({{"zelvanctl.io/scope-kind", "env"}, {"zelvanctl.io/scope-name", "Team_A"}}));
  // The stream is kept compressed, and the record's fields are JSON.
  auto stream = tmpl::Base64Decode(s["data"]["stream"].get<std::string>());
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(Decompress(*stream).value(), r.stream);
  auto fields = json::parse(tmpl::Base64Decode(s["data"]["record"].get<std::string>()).value());
  EXPECT_EQ(fields["format"], 1);
  EXPECT_EQ(fields["objects"], json::parse(R"([{"apiVersion":"v1","kind":"ConfigMap","namespace":"zelvan","name":"cm"}])"));
  EXPECT_EQ(AllRecordsSelector(), "app.kubernetes.io/managed-by=zelvanctl");
  EXPECT_EQ(ScopeSelector(r.scope), "app.kubernetes.io/managed-by=zelvanctl,zelvanctl.io/scope=" + id);
}

TEST(EncodeSecret, RoundTripsThroughAListing) {
  std::vector<Record> records{MakeRecord({ScopeKind::Init, ""}, 1),
                              MakeRecord({ScopeKind::Env, "a b$(x)\xE2\x80\xA8\"q\""}, 12),
                              MakeRecord({ScopeKind::Settings, "virtualhosts"}, 2, "")};
  records[0].status = RecordStatus::Failed;
  records[0].error = "unable to apply: exit status 1";
  records[0].description = "rollback to 3";
  std::vector<json> items;
  for (const Record& r : records) items.push_back(SecretJson(r));
  auto listed = DecodeSecretList(Listing(items));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  ASSERT_EQ(listed->size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Listed& l = (*listed)[i];
    ASSERT_TRUE(l.record.has_value()) << l.record.error().message;
    const Record& got = *l.record;
    const Record& want = records[i];
    EXPECT_EQ(l.secretName, SecretName(want.scope, want.revision));
    EXPECT_EQ(l.revision, want.revision);
    EXPECT_EQ(got.scope, want.scope);
    EXPECT_EQ(got.revision, want.revision);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.toolVersion, want.toolVersion);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.configDigest, want.configDigest);
    EXPECT_EQ(got.objects, want.objects);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.stream, want.stream);
  }
}

TEST(EncodeSecret, RefusesARecordLargerThanASecret) {
  // Random-looking text compresses poorly; its compressed form passes the limit.
  std::string stream;
  std::uint32_t x = 12345;
  while (stream.size() < 2 * kMaxSecretData) {
    x = x * 1103515245u + 12345u;
    stream.push_back(static_cast<char>('!' + (x >> 16) % 90));
  }
  auto manifest = EncodeSecret(MakeRecord({ScopeKind::Env, "test"}, 1, stream));
  ASSERT_FALSE(manifest.has_value());
  const std::string& m = manifest.error().message;
  EXPECT_TRUE(m.starts_with("release record of env test is ")) << m;
  EXPECT_NE(m.find("more than the 1048576 a Secret holds; no record is written"), std::string::npos) << m;
  // A large stream that compresses well fits.
  EXPECT_TRUE(EncodeSecret(MakeRecord({ScopeKind::Env, "test"}, 1, std::string(4 << 20, 'a'))).has_value());
}

// A valid record, changed as each case says, must be refused with the record's name.
TEST(DecodeSecretList, RefusesRecordsItCannotRead) {
  const Record r = MakeRecord({ScopeKind::Org, ""}, 4);
  const json good = SecretJson(r);
  auto fields = [&] { return json::parse(tmpl::Base64Decode(good["data"]["record"].get<std::string>()).value()); };
  auto withFields = [&](const json& f) {
    json s = good;
    s["data"]["record"] = tmpl::Base64Encode(f.dump());
    return s;
  };
  struct Case {
    std::string name;
    json secret;
    std::string want;  // what the message holds after "unable to read release record zelvanctl.org.v4: "
  };
  std::vector<Case> cases;
  {
    json s = good;
    s["metadata"]["labels"]["zelvanctl.io/record-format"] = "2";
    cases.push_back({"a newer format label", s, "written in record format 2 by a newer zelvanctl; this one reads up to format 1"});
  }
  {
    json f = fields();
    f["format"] = 2;
    cases.push_back({"a newer format inside", withFields(f), "written in record format 2 by a newer zelvanctl"});
  }
  {
    json s = good;
    s["metadata"]["labels"].erase("zelvanctl.io/record-format");
    cases.push_back({"no format label", s, "label zelvanctl.io/record-format is \"\", not a record format"});
  }
  {
    json s = good;
    s["data"]["stream"] = "not*base64";
    cases.push_back({"stream not base64", s, "data.stream: not base64"});
  }
  {
    json s = good;
    s["data"]["stream"] = tmpl::Base64Encode("not zlib at all");
    cases.push_back({"stream not zlib", s, "data.stream: zlib: "});
  }
  {
    json s = good;
    std::string packed = tmpl::Base64Decode(good["data"]["stream"].get<std::string>()).value();
    s["data"]["stream"] = tmpl::Base64Encode(packed.substr(0, packed.size() - 3));
    cases.push_back({"stream cut short", s, "data.stream: zlib: "});
  }
  {
    json s = good;
    s["data"]["record"] = "%%%";
    cases.push_back({"record not base64", s, "data.record: missing or not base64"});
  }
  {
    json s = good;
    s["data"].erase("record");
    cases.push_back({"record missing", s, "data.record: missing or not base64"});
  }
  {
    json s = good;
    s["data"]["record"] = tmpl::Base64Encode("{\"format\":1,");
    cases.push_back({"record not JSON", s, "data.record: unexpected end of JSON input"});
  }
  {
    json f = fields();
    f["revision"] = "4";
    cases.push_back({"revision of the wrong type", withFields(f), "data.record: json: cannot unmarshal string into field revision"});
  }
  {
    json f = fields();
    f["scope"]["kind"] = "cluster";
    cases.push_back({"unknown scope kind", withFields(f), "data.record: unknown scope kind \"cluster\""});
  }
  {
    json f = fields();
    f["status"] = "pending";
    cases.push_back({"unknown status", withFields(f), "data.record: unknown status \"pending\""});
  }
  {
    json s = good;
    s["metadata"]["labels"]["zelvanctl.io/revision"] = "5";
    cases.push_back({"revision label disagrees", s, "label zelvanctl.io/revision is \"5\" but the record holds revision 4"});
  }
  {
    json s = good;
    s["metadata"]["annotations"]["zelvanctl.io/scope-kind"] = "datastore";
    cases.push_back({"scope annotation disagrees", s, "name another scope than its data (org)"});
  }
  for (const Case& c : cases) {
    auto listed = DecodeSecretList(Listing({good, c.secret}));
    ASSERT_TRUE(listed.has_value()) << c.name << ": " << listed.error().message;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_TRUE((*listed)[0].record.has_value()) << c.name << ": one bad record leaves the others readable";
    const Listed& bad = (*listed)[1];
    ASSERT_FALSE(bad.record.has_value()) << c.name;
    const std::string& m = bad.record.error().message;
    EXPECT_TRUE(m.starts_with("unable to read release record zelvanctl.org.v4: ")) << c.name << ": " << m;
    EXPECT_NE(m.find(c.want), std::string::npos) << c.name << ": " << m;
    EXPECT_EQ(bad.secretName, "zelvanctl.org.v4") << c.name;
    EXPECT_EQ(bad.scopeId, "org") << c.name;
  }
}

// Pruning hands a record's objects to `kubectl delete` as arguments and names them on the
// terminal: a planted object that is no Kubernetes name makes the record unreadable.
TEST(DecodeSecretList, ObjectsAreHeldToWhatTheApiServerTakes) {
  const json good = SecretJson(MakeRecord({ScopeKind::Org, ""}, 4));
  auto withObject = [&](const json& object) {
    json f = json::parse(tmpl::Base64Decode(good["data"]["record"].get<std::string>()).value());
    f["objects"].push_back(object);
    json s = good;
    s["data"]["record"] = tmpl::Base64Encode(f.dump());
    return s;
  };
  auto object = [](std::string apiVersion, std::string kind, std::string ns, std::string name) {
    return json{{"apiVersion", apiVersion}, {"kind", kind}, {"namespace", ns}, {"name", name}};
  };
  struct Case {
    json object;
    std::string want;  // empty: readable
  };
  const Case cases[] = {
      {object("v1", "ConfigMap", "zelvan", "--all"), "objects: name \"--all\" is not one the API server would take"},
      {object("v1", "ConfigMap", "zelvan", "-A"), "objects: name \"-A\""},
      {object("v1", "ConfigMap", "zelvan", "a b"), "objects: name \"a b\""},
      {object("v1", "ConfigMap", "zelvan", "cm\x1b[2J"), "objects: name \"cm\\x1b[2J\""},
      {object("v1", "ConfigMap", "zelvan", "deployment/x"), "objects: name"},
      {object("v1", "ConfigMap", "zelvan", ""), "objects: name \"\""},
      {object("v1", "ConfigMap,Secret", "zelvan", "cm"), "objects: kind \"ConfigMap,Secret\""},
      {object("v1", "--all", "zelvan", "cm"), "objects: kind"},
      {object("v1", "ConfigMap", "--all-namespaces", "cm"), "objects: namespace \"--all-namespaces\""},
      {object("v1", "ConfigMap", "Zelvan", "cm"), "objects: namespace"},
      {object("apps/v1 --all", "Deployment", "zelvan", "d"), "objects: apiVersion"},
      {object("-apps/v1", "Deployment", "zelvan", "d"), "objects: apiVersion"},
      {object("apps./v1", "Deployment", "zelvan", "d"), "objects: apiVersion"},
      {object("v1", "ConfigMap", "zelvan", "cm"), ""},
      {object("apps/v1", "Deployment", "zelvan", "zelvan-runtime.v2"), ""},
      {object("rbac.authorization.k8s.io/v1", "ClusterRole", "", "system:zelvan_reader"), ""},
      {object("zelvan.orvane.io/v1alpha1", "ZelvanEnvironment", "zelvan", "Prod"), ""},
      {object("", "ConfigMap", "zelvan", "no-version"), ""},
  };
  for (const Case& c : cases) {
    auto listed = DecodeSecretList(Listing({withObject(c.object)}));
    ASSERT_TRUE(listed.has_value()) << c.object.dump();
    ASSERT_EQ(listed->size(), 1u);
    const Listed& l = (*listed)[0];
    if (c.want.empty()) {
      EXPECT_TRUE(l.record.has_value()) << c.object.dump() << ": " << l.record.error().message;
      continue;
    }
    ASSERT_FALSE(l.record.has_value()) << c.object.dump();
    EXPECT_NE(l.record.error().message.find("unable to read release record zelvanctl.org.v4: data.record: " + c.want),
              std::string::npos)
        << l.record.error().message;
  }
}

// A planted revision at the end of int64 would make the next one overflow: it counts as no
// number, and its record cannot be read.
TEST(DecodeSecretList, RevisionsPastTheCountableAreNoNumbers) {
  for (std::int64_t revision : {kMaxRevision + 1, std::numeric_limits<std::int64_t>::max(), std::int64_t{-3}}) {
    Record r = MakeRecord({ScopeKind::Org, ""}, revision);
    auto listed = DecodeSecretList(Listing({SecretJson(MakeRecord({ScopeKind::Org, ""}, 2)), SecretJson(r)}));
    ASSERT_TRUE(listed.has_value()) << revision;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].revision, 0) << revision;
    ASSERT_FALSE((*listed)[1].record.has_value()) << revision;
    EXPECT_NE((*listed)[1].record.error().message.find("revision " + std::to_string(revision) + " is not one from 1 to "),
              std::string::npos)
        << (*listed)[1].record.error().message;
  }
  auto top = DecodeSecretList(Listing({SecretJson(MakeRecord({ScopeKind::Org, ""}, kMaxRevision))}));
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ((*top)[0].revision, kMaxRevision);
  EXPECT_TRUE((*top)[0].record.has_value());
}

TEST(DecodeSecretList, ListingShapes) {
  for (std::string empty : {"{\"apiVersion\":\"v1\",\"items\":[],\"kind\":\"List\"}", "{}", "null", "{\"items\":null}"}) {
    auto listed = DecodeSecretList(empty);
    ASSERT_TRUE(listed.has_value()) << empty << ": " << listed.error().message;
    EXPECT_TRUE(listed->empty()) << empty;
  }
  struct Case {
    std::string text, want;
  };
  const Case bad[] = {
      {"", "unable to read the release records: unexpected end of JSON input"},
      {"[]", "unable to read the release records: json: a JSON array, not a list"},
      {"{\"items\":{}}", "unable to read the release records: json: cannot unmarshal object into field items of type array"},
      {"{\"items\":[1]}", "unable to read the release records: json: cannot unmarshal number into field items of type object"},
      {"No resources found in zelvan-system namespace.", "unable to read the release records: invalid character"},
  };
  for (const Case& c : bad) {
    auto listed = DecodeSecretList(c.text);
    ASSERT_FALSE(listed.has_value()) << c.text;
    EXPECT_TRUE(listed.error().message.starts_with(c.want)) << listed.error().message;
  }
}

TEST(OfScope, ReadableRecordsByScopeUnreadableOnesByTheirId) {
  const Scope test{ScopeKind::Env, "test"}, org{ScopeKind::Org, ""};
  json twin = SecretJson(MakeRecord({ScopeKind::Env, "Test"}, 9));
  // A record of another name under the same id: only its annotation and data tell.
  twin["metadata"]["labels"]["zelvanctl.io/scope"] = "env-test";
  json corrupt = SecretJson(MakeRecord(test, 3));
  corrupt["data"]["stream"] = "!";
  auto listed = DecodeSecretList(Listing({SecretJson(MakeRecord(test, 1)), SecretJson(MakeRecord(org, 1)), twin, corrupt}));
  ASSERT_TRUE(listed.has_value());
  std::vector<std::int64_t> revisions;
  for (const Listed* l : OfScope(*listed, test)) revisions.push_back(l->revision);
  // The twin's data names "Test": its label was forged, so it is unreadable and counted by id.
  EXPECT_EQ(revisions, (std::vector<std::int64_t>{1, 9, 3}));
  EXPECT_EQ(OfScope(*listed, org).size(), 1u);
}

}  // namespace
}  // namespace release
