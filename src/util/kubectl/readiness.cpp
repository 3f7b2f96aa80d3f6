// The readiness check behind `check-ready`.
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <tuple>

#include "json/writer.h"
#include "process/interrupt.h"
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

// One line of the table of pods that are not ready, its cells in the order of kTableHeader.
using TableRow = std::array<std::string, 6>;
const TableRow kTableHeader = {"NAMESPACE", "POD", "READY", "STATUS", "RESTARTS", "REASON"};
constexpr std::string_view kColumnGap = "   ";
constexpr std::string_view kNone = "<none>";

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

// A text from the cluster as one cell: quoted when it holds anything that could break the
// line or the terminal, such as a line feed or an escape sequence.
std::string cell(std::string_view text) {
  if (text.empty()) return std::string(kNone);
  std::string quoted = strfmt::Quote(text);
  return quoted.size() == text.size() + 2 ? std::string(text) : quoted;
}

// A pod that is not ready as the table shows it. Its first container that is not ready
// speaks for it, since the pod's condition often carries no reason where the container's
// state does (a crash loop, a missing image); without one, the pod's phase and the reason
// the check found.
TableRow rowOf(const Pod& pod, const NotReady& record) {
  std::size_t ready = 0;
  std::int64_t restarts = 0;
  const ContainerStatus* first = nullptr;
  for (const ContainerStatus& c : pod.ContainerStatuses) {
    ready += c.Ready ? 1 : 0;
    restarts += c.RestartCount;
    if (!c.Ready && !first) first = &c;
  }
  std::string status = pod.Phase;
  std::string reason = record.reason;
  if (first && !first->State.empty()) {
    status = first->State;
    status[0] = static_cast<char>(status[0] - 'a' + 'A');  // "Waiting", as kubectl describe writes it
    if (!first->Reason.empty()) reason = first->Reason;
  }
  std::size_t total = std::max(pod.Containers, pod.ContainerStatuses.size());
  return {cell(pod.Namespace), cell(pod.Name), strfmt::Sprintf("%v/%v", ready, total),
          cell(status), std::to_string(restarts), cell(reason)};
}

// The rows under kTableHeader, each column as wide as its widest cell.
std::string table(const std::vector<TableRow>& rows) {
  std::array<std::size_t, std::tuple_size_v<TableRow>> widths{};
  auto measure = [&](const TableRow& row) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  };
  measure(kTableHeader);
  for (const TableRow& row : rows) measure(row);
  std::string out;
  auto line = [&](const TableRow& row) {
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      out += row[i];
      out.append(widths[i] - row[i].size(), ' ');
      out += kColumnGap;
    }
    out += row.back();
    out += '\n';
  };
  line(kTableHeader);
  for (const TableRow& row : rows) line(row);
  return out;
}

// Appends a record for each condition that is not ready, and, when rows is given, a table row
// for each pod that had one; returns how many pods had one.
std::size_t judge(const std::vector<Pod>& pods, std::vector<NotReady>& records, std::vector<TableRow>* rows) {
  std::size_t notReady = 0;
  for (const Pod& pod : pods) {
    std::size_t before = records.size();
    bool judged = false;
    for (const PodCondition& c : pod.Conditions) {
      if (c.Type != "ContainersReady") continue;
      judged = true;
      if (c.Status == "True") continue;
      // A finished job's pod has stopped containers by design.
      if (c.Status == "False" && c.Reason == "PodCompleted") continue;
      records.push_back({pod.Namespace, pod.Name, c.Status, c.Reason});
    }
    if (!judged) {
      if (auto record = judgeWithoutContainersReady(pod)) records.push_back(std::move(*record));
    }
    if (records.size() > before) {
      ++notReady;
      if (rows) rows->push_back(rowOf(pod, records[before]));
    }
  }
  return notReady;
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

constexpr strfmt::Escape kXmlEntities[] = {{'&', "&amp;"},  {'<', "&lt;"},   {'>', "&gt;"},   {'"', "&#34;"},
                                           {'\'', "&#39;"}, {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Pod names and reasons come from the cluster; escaped, no value can end an attribute early
// or break the report's XML. Characters that XML 1.0 cannot carry become U+FFFD.
std::string xmlAttr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto keep = [](strfmt::Rune r) {
    if (r.rune == 0xFFFD && r.width == 1) return false;  // a byte that is not UTF-8
    if (r.rune < 0x80) return r.rune >= 0x20 && strfmt::EscapeOf(kXmlEntities, r.rune).empty();
    return r.rune <= 0xD7FF || (r.rune >= 0xE000 && r.rune <= 0xFFFD) || (r.rune >= 0x10000 && r.rune <= 0x10FFFF);
  };
  strfmt::AppendEscaped(out, text, keep, [](std::string& to, char32_t r, std::string_view) {
    std::string_view entity = strfmt::EscapeOf(kXmlEntities, r);
    to += entity.empty() ? kReplacementCharacter : entity;
  });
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

// What one round of listing and judging found.
struct Round {
  std::size_t pods = 0;          // pods listed, whatever their state
  std::size_t notReadyPods = 0;  // pods with at least one record
  std::vector<NotReady> records;
  std::vector<TableRow> rows;  // one per pod that is not ready, for the console form
  std::size_t unlisted = 0;  // namespaces whose pods could not be listed
  std::optional<errors::Error> firstUnlisted;
  std::string body;       // the report's test cases
  std::string waitingOn;  // what the first pod or namespace that is not ready waits for
  bool ready() const { return records.empty() && !firstUnlisted; }
};

// Lists and judges the pods of each namespace in order. The console form stops at the first
// namespace that cannot be listed; the report goes on and counts it as a failing test case.
Round judgeRound(std::span<const std::string> namespaces, bool junit) {
  Round r;
  auto writeCase = [&r](const NotReady& n) {
    r.body += strfmt::Sprintf(R"(<testcase classname="%v" name="%v" status="%v"><error message="%v"/></testcase>)",
                              xmlAttr(n.namespace_), xmlAttr(n.pod), xmlAttr(n.status), xmlAttr(n.reason));
  };
  for (const std::string& ns : namespaces) {
    auto listed = KubectlGetPods(ns);
    if (!listed) {
      errors::Error e = errors::Errorf("unable to list the pods of namespace %q: %v", ns, listed.error()).error();
      if (r.waitingOn.empty()) r.waitingOn = strfmt::Sprintf("namespace %v (its pods could not be listed)", ns);
      if (!r.firstUnlisted) r.firstUnlisted = e;
      // Pods that were never seen cannot be called ready; the report still covers the rest.
      if (!junit) break;
      ++r.unlisted;
      writeCase({ns, kUnlistedCase, kUnlistedStatus, listed.error().message});
      continue;
    }
    r.pods += listed->size();
    std::size_t before = r.records.size();
    r.notReadyPods += judge(*listed, r.records, junit ? nullptr : &r.rows);
    for (std::size_t i = before; i < r.records.size(); ++i) writeCase(r.records[i]);
  }
  if (r.waitingOn.empty() && !r.records.empty()) {
    const NotReady& first = r.records.front();
    r.waitingOn = strfmt::Sprintf("%v/%v (%v)", first.namespace_, first.pod,
                                  first.reason.empty() ? first.status : first.reason);
  }
  if (r.notReadyPods > 1 && !r.firstUnlisted) r.waitingOn += strfmt::Sprintf(" and %v more", r.notReadyPods - 1);
  return r;
}

// The verdict of the last round: the console error (after the table of the pods that are not
// ready), or the report. The report alone fails only for a namespace it could not list, or
// when a wait has run out of time. text receives what was written as the report.
errors::Status report(const Round& r, std::span<const std::string> namespaces, bool junit, bool waited,
                      std::string& text) {
  if (!junit) {
    if (r.firstUnlisted) return std::unexpected(*r.firstUnlisted);
    if (!r.records.empty()) {
      text = table(r.rows);
      writeStderr(text);
      return errors::Errorf("one or more pods is not ready: %v", recordsJson(r.records));
    }
    if (r.pods == 0) {
      text = strfmt::Sprintf("no pods found in namespaces %v", quotedList(namespaces));
      zlog::Progress(text);
      text += '\n';
    }
    return {};
  }
  text = strfmt::Sprintf(
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="%v" failures="%v" name="vorn-internal/zelvan-orvane-setup">%v</testsuite></testsuites>)",
      r.pods + r.unlisted, r.records.size() + r.unlisted, r.body);
  writeStderr(text);
  std::optional<errors::Error> failure = r.firstUnlisted;
  if (!failure && waited && !r.records.empty())
    failure = errors::Errorf("one or more pods is not ready: %v", recordsJson(r.records)).error();
  if (!failure) return {};
  // The report stays one line of its own; the error that follows it starts a new one.
  writeStderr("\n");
  return std::unexpected(*failure);
}

// Sleeps for d unless one of the forwarded signals arrives first (then remembered); false then.
bool pause(process::SignalWatch& watch, std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  for (;;) {
    if (watch.Take() != 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return true;
    pollfd p{watch.Fd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

errors::Result<ReadyCount> KubectlCheckReady(const std::string& namespace_, const std::string& format,
                                     const ReadyWait& wait, std::string* reportText) {
  const bool junit = format == "junit";
  const std::vector<std::string> namespaces = {"cert-manager", "istio-system", "zelvan-system", namespace_};
  // Held for the whole wait, so that a signal between two rounds ends the pause at once
  // instead of the program; without it a pause simply sleeps.
  process::SignalWatch watch;
  if (wait.timeout > std::chrono::milliseconds::zero()) (void)watch.Acquire();
  const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
  Round round = judgeRound(namespaces, junit);
  while (!round.ready() && !process::ReceivedSignal()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    zlog::Progress(strfmt::Sprintf("%v of %v pods ready; waiting on %v", round.pods - round.notReadyPods,
                                   round.pods, round.waitingOn));
    if (!pause(watch, std::min(left, wait.interval))) break;
    round = judgeRound(namespaces, junit);
  }
  std::string text;
  errors::Status verdict = report(round, namespaces, junit, wait.timeout > std::chrono::milliseconds::zero(), text);
  if (reportText) *reportText = std::move(text);
  if (!verdict) return std::unexpected(verdict.error());
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < namespaces.size(); ++i)
    if (std::find(namespaces.begin(), namespaces.begin() + i, namespaces[i]) == namespaces.begin() + i) ++distinct;
  return ReadyCount{round.pods, distinct};
}

}  // namespace util
