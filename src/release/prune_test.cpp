#include "release/prune.h"

#include <gtest/gtest.h>

namespace release {
namespace {

TEST(PlanPrune, WhatTheNewRenderNoLongerHolds) {
  const ObjectRef ns{"v1", "Namespace", "", "zelvan"};
  const ObjectRef crd{"apiextensions.k8s.io/v1", "CustomResourceDefinition", "", "x.zelvan.orvane.io"};
  const ObjectRef cm{"v1", "ConfigMap", "zelvan", "cm"};
  const ObjectRef dep{"apps/v1", "Deployment", "zelvan", "dep"};
  const ObjectRef depBeta{"apps/v1beta1", "Deployment", "zelvan", "dep"};
  const ObjectRef depOtherNs{"apps/v1", "Deployment", "other", "dep"};
  const ObjectRef gw{"networking.istio.io/v1alpha3", "Gateway", "zelvan", "gw"};
  const ObjectRef gwOtherGroup{"gateway.networking.k8s.io/v1", "Gateway", "zelvan", "gw"};
  struct Case {
    std::string name;
    std::vector<ObjectRef> previous, current, remove, left;
  };
  const Case cases[] = {
      {"nothing before", {}, {cm}, {}, {}},
      {"nothing removed", {ns, cm}, {ns, cm}, {}, {}},
      {"everything removed, in reverse order; Namespace and CRD left", {ns, crd, cm, dep}, {}, {dep, cm}, {crd, ns}},
      {"a new API version is the same object", {depBeta}, {dep}, {}, {}},
      {"another namespace is another object", {depOtherNs}, {dep}, {depOtherNs}, {}},
      {"another group is another object", {gwOtherGroup}, {gw}, {gwOtherGroup}, {}},
      {"listed twice, deleted once", {cm, cm}, {}, {cm}, {}},
  };
  for (const Case& c : cases) {
    PrunePlan plan = PlanPrune(c.previous, c.current);
    EXPECT_EQ(plan.remove, c.remove) << c.name;
    EXPECT_EQ(plan.leftInPlace, c.left) << c.name;
  }
}

TEST(RemovedEnvironments, RecordedButNoLongerConfigured) {
  const Scope org{ScopeKind::Org, ""}, test{ScopeKind::Env, "test"}, prod{ScopeKind::Env, "prod"},
      gone{ScopeKind::Env, "gone"}, vh{ScopeKind::Settings, "virtualhosts"};
  const std::vector<Scope> recorded{org, test, gone, vh, gone, prod};
  const std::vector<Scope> configured{org, test, prod};
  EXPECT_EQ(RemovedEnvironments(recorded, configured), std::vector<Scope>{gone});
  EXPECT_TRUE(RemovedEnvironments(recorded, recorded).empty());
}

}  // namespace
}  // namespace release
