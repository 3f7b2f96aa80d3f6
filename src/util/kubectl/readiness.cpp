// The readiness check behind `check-ready`.
#include <algorithm>
#include <optional>
#include <span>

#include "json/writer.h"
#include "strfmt/strfmt.h"
#include "util/kubectl/echo.h"
#include "util/kubectl/kubectl.h"
#include "util/log/logging.h"

namespace util {
namespace {

struct NotReady {
  std::string namespace_;
  std::string pod;
  std::string status;
  std::string reason;
};

// The test case of the report that stands for a namespace whose pods could not be listed.
constexpr const char* kUnlistedCase = "list pods";
constexpr const char* kUnlistedStatus = "Unknown";

// A pod without a "ContainersReady" condition has not started its containers (pending,
// unschedulable, no status yet) unless it has run to completion. Its first condition that is
// not "True" explains why; without one, its phase does.
std::optional<NotReady> judgeWithoutContainersReady(const Pod& pod) {
  if (pod.Phase == "Succeeded") return std::nullopt;
  for (const PodCondition& c : pod.Conditions) {
    if (c.Status == "True") continue;
    return NotReady{pod.Namespace, pod.Name, c.Status, c.Reason.empty() ? pod.Phase : c.Reason};
  }
  return NotReady{pod.Namespace, pod.Name, "Unknown", pod.Phase};
}

void judge(const std::vector<Pod>& pods, std::vector<NotReady>& records) {
  for (const Pod& pod : pods) {
    bool judged = false;
    for (const PodCondition& c : pod.Conditions) {
      if (c.Type != "ContainersReady") continue;
      judged = true;
      if (c.Status == "True") continue;
      // A finished job's pod has stopped containers by design.
      if (c.Status == "False" && c.Reason == "PodCompleted") continue;
      records.push_back({pod.Namespace, pod.Name, c.Status, c.Reason});
    }
    if (judged) continue;
    if (auto record = judgeWithoutContainersReady(pod)) records.push_back(std::move(*record));
  }
}

std::string recordsJson(const std::vector<NotReady>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NotReady& r = records[i];
    if (i > 0) out += ',';
    out += "{\"namespace\":" + json::Quote(r.namespace_) + ",\"pod\":" + json::Quote(r.pod) +
           ",\"reason\":" + json::Quote(r.reason) + ",\"status\":" + json::Quote(r.status) + "}";
  }
  out += ']';
  return out;
}

// Pod names and reasons come from the cluster; escaped, no value can end an attribute early
// or break the report's XML. Characters that XML 1.0 cannot carry become U+FFFD.
std::string xmlAttr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, width] = strfmt::DecodeRune(text, i);
    switch (rune) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: {
        bool valid = (rune >= 0x20 && rune <= 0xD7FF) || (rune >= 0xE000 && rune <= 0xFFFD) ||
                     (rune >= 0x10000 && rune <= 0x10FFFF);
        if (rune == 0xFFFD && width == 1) valid = false;  // a byte that is not UTF-8
        if (valid) {
          out.append(text.substr(i, static_cast<std::size_t>(width)));
        } else {
          out += "\xEF\xBF\xBD";
        }
      }
    }
    i += static_cast<std::size_t>(width);
  }
  return out;
}

// "a", "b", "c": each name once, in order.
std::string quotedList(std::span<const std::string> names) {
  std::vector<std::string_view> seen;
  std::string out;
  for (const std::string& name : names) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (!out.empty()) out += ", ";
    out += strfmt::Sprintf("%q", name);
  }
  return out;
}

}  // namespace

Status KubectlCheckReady(const std::string& namespace_, const std::string& format) {
  const bool junit = format == "junit";
  const std::string namespaces[] = {"cert-manager", "istio-system", "zelvan-system", namespace_};
  std::size_t tests = 0;
  std::vector<NotReady> records;
  std::size_t unlisted = 0;
  std::optional<Error> firstUnlisted;
  std::string body;
  auto writeCase = [&body](const NotReady& r) {
    body += strfmt::Sprintf(R"(<testcase classname="%v" name="%v" status="%v"><error message="%v"/></testcase>)",
                            xmlAttr(r.namespace_), xmlAttr(r.pod), xmlAttr(r.status), xmlAttr(r.reason));
  };

  for (const std::string& ns : namespaces) {
    auto listed = KubectlGetPods(ns);
    if (!listed) {
      Error e = Errorf("unable to list the pods of namespace %q: %v", ns, listed.error()).error();
      // Pods that were never seen cannot be called ready; the report still covers the rest.
      if (!junit) return std::unexpected(e);
      if (!firstUnlisted) firstUnlisted = e;
      ++unlisted;
      ++tests;
      writeCase({ns, kUnlistedCase, kUnlistedStatus, listed.error().message});
      continue;
    }
    tests += listed->size();
    std::size_t before = records.size();
    judge(*listed, records);
    for (std::size_t i = before; i < records.size(); ++i) writeCase(records[i]);
  }

  if (!junit) {
    if (!records.empty()) return Errorf("one or more pods is not ready: %v", recordsJson(records));
    if (tests == 0) zlog::Progress(strfmt::Sprintf("no pods found in namespaces %v", quotedList(namespaces)));
    return {};
  }

  writeStderr(strfmt::Sprintf(
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="%v" failures="%v" name="vorn-internal/zelvan-orvane-setup">%v</testsuite></testsuites>)",
      tests, records.size() + unlisted, body));
  if (!firstUnlisted) return {};
  // The report stays one line of its own; the error that follows it starts a new one.
  writeStderr("\n");
  return std::unexpected(*firstUnlisted);
}

}  // namespace util
