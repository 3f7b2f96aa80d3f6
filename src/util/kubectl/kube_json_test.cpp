#include "util/kubectl/kube_json.h"

#include <gtest/gtest.h>

namespace util {
namespace {

errors::Result<std::vector<Pod>> pods(std::string_view text) {
  return parsePodList(text);
}

TEST(PodList, ReadsOnlyTheMembersItNeeds) {
  // Members the check does not read are skipped whatever they hold, including look-alike
  // names deeper down; escaped keys and texts are decoded.
  auto list = pods(R"({
    "apiVersion": "v1",
    "items": [
      {
        "metadata": {"labels": {"name": "label"}, "name": "web-1", "namespace": "zelvan", "uid": 12},
        "spec": {"containers": [{"name": "c", "status": {"conditions": [1, 2]}}]},
        "status": {
          "conditions": [
            {"lastProbeTime": null, "status": "True", "type": "Initialized"},
            {"reason": "ContainersNotReady", "status": "False", "type": "ContainersReady"}
          ],
          "phase": "Running"
        }
      },
      {"metadata": {"\u006eame": "caf\u00e9", "namespace": null}, "status": {"conditions": null}},
      null
    ],
    "kind": "List"
  })");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  const Pod& a = (*list)[0];
  EXPECT_EQ(a.Name, "web-1");
  EXPECT_EQ(a.Namespace, "zelvan");
  EXPECT_EQ(a.Phase, "Running");
  ASSERT_EQ(a.Conditions.size(), 2u);
  EXPECT_EQ(a.Conditions[1].Type, "ContainersReady");
  EXPECT_EQ(a.Conditions[1].Status, "False");
  EXPECT_EQ(a.Conditions[1].Reason, "ContainersNotReady");
  EXPECT_EQ(a.Conditions[0].Reason, "");
  EXPECT_EQ((*list)[1].Name, "caf\xc3\xa9");
  EXPECT_EQ((*list)[1].Namespace, "");
  EXPECT_EQ((*list)[1].Phase, "");
  EXPECT_TRUE((*list)[1].Conditions.empty());
  EXPECT_EQ((*list)[2].Name, "");
}

TEST(PodList, ReadsContainersAndTheirStates) {
  auto list = pods(R"({"items": [
    {
      "spec": {"containers": [{"name": "a"}, {"name": "b"}, {"name": "c"}], "initContainers": [{"name": "i"}]},
      "status": {
        "containerStatuses": [
          {"name": "a", "ready": true, "restartCount": 3, "state": {"running": {"startedAt": "x"}}},
          {"name": "b", "ready": false, "restartCount": 12,
           "state": {"waiting": {"reason": "CrashLoopBackOff", "message": "back-off"}, "terminated": null},
           "lastState": {"terminated": {"reason": "Error"}}},
          {"name": "c", "ready": null, "restartCount": null,
           "state": {"terminated": {"exitCode": 1, "reason": "OOMKilled"}}},
          {"name": "d"}
        ]
      }
    },
    {"spec": null, "status": {"containerStatuses": null}}
  ]})");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  const Pod& p = (*list)[0];
  EXPECT_EQ(p.Containers, 3u);
  ASSERT_EQ(p.ContainerStatuses.size(), 4u);
  auto seen = [](const ContainerStatus& c) {
    return std::to_string(c.Ready) + " " + std::to_string(c.RestartCount) + " " + c.State + " " + c.Reason;
  };
  EXPECT_EQ(seen(p.ContainerStatuses[0]), "1 3 running ");
  EXPECT_EQ(seen(p.ContainerStatuses[1]), "0 12 waiting CrashLoopBackOff");
  EXPECT_EQ(seen(p.ContainerStatuses[2]), "0 0 terminated OOMKilled");
  EXPECT_EQ(seen(p.ContainerStatuses[3]), "0 0  ");
  EXPECT_EQ((*list)[1].Containers, 0u);
  EXPECT_TRUE((*list)[1].ContainerStatuses.empty());
}

TEST(PodList, EmptyShapes) {
  for (std::string_view text : {"null", "{}", R"({"items":null})", R"({"items":[]})", " {\"items\": []}\n"}) {
    auto list = pods(text);
    ASSERT_TRUE(list) << text << ": " << list.error().message;
    EXPECT_TRUE(list->empty()) << text;
  }
}

TEST(PodList, RepeatedItemsMemberReplacesTheEarlierOne) {
  auto list = pods(R"({"items":[{"metadata":{"name":"a"}}],"items":[{"metadata":{"name":"b"}}]})");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "b");
}

TEST(PodList, MalformedAndWrongShapesAreErrors) {
  struct Case {
    std::string_view text;
    std::string_view error;  // a prefix of the message
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"   \n", "unexpected end of JSON input"},
      {"{\"items\": [", "invalid JSON: "},
      {"{\"items\": [{\"metadata\": {\"name\": \"a}]}", "invalid JSON: "},
      {"{\"items\": []} {}", "invalid JSON: "},
      {"{\"items\": []}}", "invalid JSON: "},
      {"Warning: deprecated\n{\"items\": []}", "invalid JSON: "},
      {"[]", "json: cannot unmarshal array into a list object"},
      {"42", "json: cannot unmarshal number into a list object"},
      {R"({"items": {"a": 1}})", "json: cannot unmarshal object into field items of type array"},
      {R"({"items": "none"})", "json: cannot unmarshal string into field items of type array"},
      {R"({"items": [7]})", "json: cannot unmarshal number into field items of type object"},
      {R"({"items": [{"metadata": []}]})", "json: cannot unmarshal array into field items.metadata of type object"},
      {R"({"items": [{"metadata": {"name": 5}}]})",
       "json: cannot unmarshal number into field items.metadata.name of type string"},
      {R"({"items": [{"status": {"phase": 1}}]})",
       "json: cannot unmarshal number into field items.status.phase of type string"},
      {R"({"items": [{"status": {"conditions": {}}}]})",
       "json: cannot unmarshal object into field items.status.conditions of type array"},
      {R"({"items": [{"status": {"conditions": [{"status": true}]}}]})",
       "json: cannot unmarshal bool into field items.status.conditions.status of type string"},
      {R"({"items": [{"spec": {"containers": {}}}]})",
       "json: cannot unmarshal object into field items.spec.containers of type array"},
      {R"({"items": [{"status": {"containerStatuses": [{"ready": "yes"}]}}]})",
       "json: cannot unmarshal string into field items.status.containerStatuses.ready of type bool"},
      {R"({"items": [{"status": {"containerStatuses": [{"restartCount": "1"}]}}]})",
       "json: cannot unmarshal string into field items.status.containerStatuses.restartCount of type int32"},
      {R"({"items": [{"status": {"containerStatuses": [{"restartCount": 1.5}]}}]})",
       "json: cannot unmarshal number 1.5 into field items.status.containerStatuses.restartCount of type int32"},
      {R"({"items": [{"status": {"containerStatuses": [{"state": {"waiting": {"reason": 1}}}]}}]})",
       "json: cannot unmarshal number into field items.status.containerStatuses.state.reason of type string"},
  };
  for (const auto& c : cases) {
    auto list = pods(c.text);
    ASSERT_FALSE(list) << c.text;
    EXPECT_TRUE(list.error().message.starts_with(c.error)) << c.text << " gave: " << list.error().message;
  }
}

TEST(ItemNames, ReadsMetadataNames) {
  std::string_view ok(R"({"items":[{"metadata":{"name":"a"}},{"spec":{}},{"metadata":{"name":"c"}}]})");
  auto names = parseItemNames(ok);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "", "c"}));

  std::string_view bad(R"({"items":[{"metadata":{"name":["a"]}}]})");
  auto err = parseItemNames(bad);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "json: cannot unmarshal array into field items.metadata.name of type string");
}

TEST(PodList, SyntaxErrorsNameTheFaultAndWhere) {
  struct Case {
    std::string_view text, error;
  };
  const Case cases[] = {
      {"{\"items\": [", "invalid JSON: unexpected end of JSON input"},
      {"{\"items\": []}}", "invalid JSON: invalid character '}' after top-level value at offset 13"},
      {"Warning: deprecated\n{}", "invalid JSON: invalid character 'W' looking for beginning of value at offset 0"},
      // Members that are skipped are still checked.
      {R"({"items": [{"extra": {"a": [1,]}}]})",
       "invalid JSON: invalid character ']' looking for beginning of value at offset 30"},
      {"{\"kind\": \"\xff\"}", "invalid JSON: invalid UTF-8 in string at offset 10"},
  };
  for (const auto& c : cases) {
    auto list = pods(c.text);
    ASSERT_FALSE(list) << c.text;
    EXPECT_EQ(list.error().message, c.error) << c.text;
  }
}

TEST(OwnedItemNames, LastOfRepeatedMembersCountsAndTheTextIsCheckedFirst) {
  const std::string owner = R"({"apiVersion":"v1","kind":"K"})";
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::string error;
  };
  const Case cases[] = {
      {R"({"items":[{"metadata":{"name":"a","ownerReferences":[)" + owner + R"(]}}],"items":[]})", {}, ""},
      {R"({"items":[{"metadata":{"name":"a","ownerReferences":[)" + owner + R"(]}}],"items":{}})", {}, ""},
      {R"({"items":[{"metadata":{"name":"a"},"metadata":{"ownerReferences":[)" + owner + R"(]}}]})", {}, ""},
      {R"({"items":[{"metadata":{"ownerReferences":[)" + owner + R"(],"name":"b","name":"c"}}]})", {"c"}, ""},
      {R"({"items":[{"metadata":{"name":"a","name":1,"ownerReferences":[)" + owner + R"(]}}]})", {}, ""},
      {R"({"items":[{"metadata":{"name":"a","ownerReferences":[{"apiVersion":"v1","kind":"K","kind":"L"}]}}]})", {}, ""},
      {R"({"items":[{"metadata":{"name":"a","ownerReferences":[)" + owner + R"(],"ownerReferences":null}}]})", {}, ""},
      {"null", {}, ""},
      {"[1,", {}, "invalid JSON: unexpected end of JSON input"},
      {"[1] x", {}, "invalid JSON: invalid character 'x' after top-level value at offset 4"},
      {"[1]", {}, "json: cannot unmarshal array into an object"},
      {R"({"items":[{"metadata":{"name":"a"}}]} {})", {}, "invalid JSON: invalid character '{' after top-level value at offset 38"},
  };
  for (const auto& c : cases) {
    auto names = parseOwnedItemNames(c.text, "v1", "K");
    if (c.error.empty()) {
      ASSERT_TRUE(names) << c.text << ": " << names.error().message;
      EXPECT_EQ(*names, c.names) << c.text;
    } else {
      ASSERT_FALSE(names) << c.text;
      EXPECT_EQ(names.error().message, c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace util
