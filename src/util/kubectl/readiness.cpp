// The readiness check behind `check-ready`.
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

std::vector<NotReady> judge(const std::vector<Pod>& pods) {
  std::vector<NotReady> records;
  for (const Pod& pod : pods) {
    for (const PodCondition& c : pod.Conditions) {
      if (c.Type != "ContainersReady") continue;
      if (c.Status == "True") continue;
      // A finished job's pod has stopped containers by design.
      if (c.Status == "False" && c.Reason == "PodCompleted") continue;
      records.push_back({pod.Namespace, pod.Name, c.Status, c.Reason});
    }
  }
  return records;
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

}  // namespace

Status KubectlCheckReady(const std::string& namespace_, const std::string& format) {
  const std::string namespaces[] = {"cert-manager", "istio-system", "zelvan-system", namespace_};
  std::vector<Pod> pods;
  for (const std::string& ns : namespaces) {
    auto listed = KubectlGetPods(ns);
    if (!listed) {
      // The check goes on, but the operator learns which pods it could not judge.
      zlog::Progress(strfmt::Sprintf("unable to list the pods of namespace %q: %v", ns, listed.error()));
      continue;
    }
    if (pods.empty()) {
      pods = std::move(*listed);
    } else {
      pods.insert(pods.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    }
  }

  std::vector<NotReady> records = judge(pods);
  if (format != "junit") {
    if (records.empty()) return {};
    return Errorf("one or more pods is not ready: %v", recordsJson(records));
  }

  std::string body;
  for (const NotReady& r : records) {
    body += strfmt::Sprintf(R"(<testcase classname="%v" name="%v" status="%v"><error message="%v"/></testcase>)",
                            xmlAttr(r.namespace_), xmlAttr(r.pod), xmlAttr(r.status), xmlAttr(r.reason));
  }
  writeStderr(strfmt::Sprintf(
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="%v" failures="%v" name="vorn-internal/zelvan-orvane-setup">%v</testsuite></testsuites>)",
      pods.size(), records.size(), body));
  return {};
}

}  // namespace util
