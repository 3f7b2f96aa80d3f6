#include "cmd/record/record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

#include "cmd/complete/complete.h"
#include "cmd/version/build_info.h"
#include "release/kubectl/records.h"
#include "release/plan.h"
#include "release/prune.h"
#include "util/kubectl/kubectl.h"
#include "release/revisions.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"

namespace cmd {
namespace {

// The templates of the component scopes: a run with no component flag renders them beside
// the settings templates, which are every other template of the home.
constexpr std::array<std::string_view, 4> kComponentTemplates = {"organization", "environments", "datastore",
                                                                 "telemetries"};
constexpr std::string_view kInitTemplateSuffix = "init";

void warn(cli::Command& cmd, const release::Scope& scope, const std::string& reason) {
  cmd.Err() << "Warning: unable to record the release of " << release::Describe(scope) << ": " << reason << "\n";
  cmd.Err().flush();
}

bool componentTemplate(const std::string& name) {
  if (name.ends_with(kInitTemplateSuffix)) return true;
  return std::any_of(kComponentTemplates.begin(), kComponentTemplates.end(),
                     [&](std::string_view t) { return name.find(t) != std::string::npos; });
}

errors::Status addScope(std::vector<ScopedStream>& out, release::Scope scope, errors::Result<tmpl::Rendered> rendered) {
  if (!rendered) return std::unexpected(rendered.error());
  out.push_back({std::move(scope), std::move(rendered->text)});
  return {};
}

}  // namespace

errors::Result<std::int64_t> ReadRevision(cli::Command& cmd) {
  // Given empty ("--revision="), it is no revision number, not the default.
  const cli::Flag* flag = cmd.Flags().Lookup("revision");
  if (!flag || !flag->changed) return 0;
  const std::string& text = flag->text;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || n < 1)
    return errors::Errorf("invalid --revision %q: want a revision number from 1 up", text);
  return n;
}

errors::Result<int> ReadHistoryMax(cli::Command& cmd, const util::Config& config) {
  std::string text = OptionalText(cmd, kHistoryMaxFlag);
  if (!text.empty()) {
    auto parsed = release::ParseHistoryMax(text);
    if (!parsed) return errors::Errorf("invalid argument %q for \"--history-max\" flag: %v", text, parsed.error());
    return parsed;
  }
  if (!config.HistoryMax) return release::kDefaultHistoryMax;
  if (*config.HistoryMax < 0 || *config.HistoryMax > release::kMaxHistoryMax)
    return errors::Errorf("historyMax %d: want a whole number from 0 to %d", *config.HistoryMax, release::kMaxHistoryMax);
  return static_cast<int>(*config.HistoryMax);
}

std::optional<release::Scope> SingleScope(const Selection& s) {
  using release::ScopeKind;
  if (!s.settings.empty()) return release::Scope{ScopeKind::Settings, s.settings};
  if (s.allEnvs) return std::nullopt;
  // The environment wins over the organisation, as the assembly takes it.
  if (!s.env.empty()) {
    if (s.datastore || s.telemetry) return std::nullopt;
    return release::Scope{ScopeKind::Env, s.env};
  }
  int chosen = int{s.org} + int{s.datastore} + int{s.telemetry};
  if (chosen != 1) return std::nullopt;
  if (s.org) return release::Scope{ScopeKind::Org, {}};
  if (s.datastore) return release::Scope{ScopeKind::Datastore, {}};
  return release::Scope{ScopeKind::Telemetry, {}};
}

errors::Result<std::vector<ScopedStream>> SelectionScopes(const Selection& s, const tmpl::Home& home,
                                                          const util::Config& config) {
  using release::ScopeKind;
  std::vector<ScopedStream> out;
  if (!s.settings.empty()) {
    if (auto st = addScope(out, {ScopeKind::Settings, s.settings}, tmpl::RenderSettings(home, s.settings, config)); !st)
      return std::unexpected(st.error());
    return out;
  }
  const bool every = !s.org && s.env.empty() && !s.allEnvs && !s.datastore && !s.telemetry;
  const bool oneEnv = !s.allEnvs && !s.env.empty();
  if ((s.org && !s.allEnvs && !oneEnv) || every)
    if (auto st = addScope(out, {ScopeKind::Org, {}}, tmpl::RenderComponents(home, {.org = true}, config)); !st)
      return std::unexpected(st.error());
  if (oneEnv) {
    if (auto st = addScope(out, {ScopeKind::Env, s.env}, tmpl::RenderComponents(home, {.env = s.env}, config)); !st)
      return std::unexpected(st.error());
  } else if (s.allEnvs || every) {
    for (const util::Environment& env : config.Environments)
      if (auto st = addScope(out, {ScopeKind::Env, env.Name}, tmpl::RenderComponents(home, {.env = env.Name}, config));
          !st)
        return std::unexpected(st.error());
  }
  if (s.datastore || every)
    if (auto st = addScope(out, {ScopeKind::Datastore, {}}, tmpl::RenderComponents(home, {.datastore = true}, config));
        !st)
      return std::unexpected(st.error());
  if (s.telemetry || every)
    if (auto st = addScope(out, {ScopeKind::Telemetry, {}}, tmpl::RenderComponents(home, {.telemetry = true}, config));
        !st)
      return std::unexpected(st.error());
  if (every) {
    auto names = SettingsNames(home);
    if (!names) return std::unexpected(names.error());
    for (const std::string& name : *names) {
      if (componentTemplate(name)) continue;
      if (auto st = addScope(out, {ScopeKind::Settings, name}, tmpl::RenderSettings(home, name, config)); !st)
        return std::unexpected(st.error());
    }
  }
  return out;
}

void WriteRecords(cli::Command& cmd, const std::vector<ScopedStream>& scopes, const util::Config& config,
                  const util::QueryOutput& listing, int keep, const std::string& description,
                  const std::string& error) {
  auto listed = release::ReadListing(listing);
  for (const ScopedStream& s : scopes) {
    if (!listed) {
      warn(cmd, s.scope, listed.error().message);
      continue;
    }
    auto record = release::NewRecord({.scope = s.scope,
                                      .stream = s.stream,
                                      .configDigest = release::ConfigDigest(config, s.scope),
                                      .description = description,
                                      .toolVersion = build_info::kVersion,
                                      .error = error});
    if (!record) {
      warn(cmd, s.scope, record.error().message);
      continue;
    }
    auto revision = release::CreateRecord(*record, release::Revisions(*listed, s.scope));
    if (!revision) {
      warn(cmd, s.scope, revision.error().message);
      continue;
    }
    // The record just written counts among the ones kept.
    std::vector<release::Listed> after = *listed;
    record->revision = *revision;
    after.push_back({.secretName = release::SecretName(s.scope, *revision),
                     .scopeId = release::ScopeId(s.scope),
                     .revision = *revision,
                     .annotated = s.scope,
                     .record = *record});
    if (auto st = release::DeleteRecords(release::SecretsToTrim(after, s.scope, keep)); !st)
      warn(cmd, s.scope, st.error().message);
  }
}

namespace {

// The resource kubectl deletes: the kind alone in the core group, else KIND.VERSION.GROUP, so
// that a kind two groups share is not mistaken.
std::string resourceOf(const release::ObjectRef& o) {
  std::size_t slash = o.apiVersion.find('/');
  if (slash == std::string::npos) return o.kind;
  return o.kind + "." + o.apiVersion.substr(slash + 1) + "." + o.apiVersion.substr(0, slash);
}

void addItems(PrunePlan& plan, const release::Scope& scope, const release::PrunePlan& found) {
  for (const release::ObjectRef& o : found.remove) plan.items.push_back({scope, o, false});
  for (const release::ObjectRef& o : found.leftInPlace) plan.items.push_back({scope, o, true});
}

}  // namespace

errors::Result<PrunePlan> PlanPruning(const std::vector<ScopedStream>& scopes, bool everyEnvironment,
                                      const std::vector<release::Scope>& configured, const util::QueryOutput& listing) {
  auto listed = release::ReadListing(listing);
  if (!listed) return errors::Errorf("unable to prune: %v", listed.error());
  PrunePlan plan;
  auto refuse = [](const release::Scope& scope, const errors::Error& e) {
    return errors::Errorf("unable to prune %s: %v; apply without --prune writes a fresh record",
                          release::Describe(scope), e);
  };
  for (const ScopedStream& s : scopes) {
    auto last = release::LastRecord(*listed, s.scope, /*deployedOnly=*/true);
    if (!last) return refuse(s.scope, last.error());
    if (!*last) continue;
    auto current = release::ObjectsOf(s.stream);
    if (!current) return refuse(s.scope, current.error());
    addItems(plan, s.scope, release::PlanPrune((*last)->objects, *current));
  }
  if (!everyEnvironment) return plan;
  std::vector<release::Scope> recorded;
  for (const release::Listed& l : *listed) {
    if (l.annotated) recorded.push_back(*l.annotated);
    else if (l.record) recorded.push_back(l.record->scope);
  }
  for (const release::Scope& gone : release::RemovedEnvironments(recorded, configured)) {
    auto last = release::LastRecord(*listed, gone, /*deployedOnly=*/true);
    if (!last) return refuse(gone, last.error());
    plan.removedScopes.push_back(gone);
    if (*last) addItems(plan, gone, release::PlanPrune((*last)->objects, {}));
  }
  return plan;
}

std::string PruneTarget(const PruneItem& item) {
  const release::ObjectRef& o = item.object;
  std::string where = o.namespace_.empty() ? o.name : o.namespace_ + "/" + o.name;
  // A removed environment's name comes from its records, which anyone may have planted.
  return strfmt::Sprintf("%s %s (%s)", o.kind, where, release::DisplayText(release::Describe(item.scope)));
}

errors::Status RunPruning(cli::Command& cmd, const PrunePlan& plan, const util::DryRun& dryRun,
                          const util::QueryOutput& listing) {
  for (const PruneItem& item : plan.items) {
    if (item.leftInPlace) {
      cmd.Err() << "prune: left in place " << PruneTarget(item) << ": Namespaces and CustomResourceDefinitions are never pruned\n"
                << std::flush;
      continue;
    }
    if (dryRun.client()) {
      cmd.Err() << "prune: would delete " << PruneTarget(item) << " (client dry run)\n" << std::flush;
      continue;
    }
    cmd.Err() << "prune: deleting " << PruneTarget(item) << (dryRun.server() ? " (server dry run)" : "") << "\n"
              << std::flush;
    const release::ObjectRef& o = item.object;
    if (auto st = util::KubectlDeleteResource(resourceOf(o), o.namespace_, o.name, dryRun); !st)
      return errors::Errorf("unable to prune %s: %v", PruneTarget(item), st.error());
  }
  // A removed environment's objects are gone; so are its records, as a delete of it removes them.
  if (dryRun.mode == util::DryRunMode::kNone && !plan.removedScopes.empty())
    RemoveRecords(cmd, &plan.removedScopes, listing);
  return {};
}

void RemoveRecords(cli::Command& cmd, const std::vector<release::Scope>* scopes, const util::QueryOutput& listing) {
  auto listed = release::ReadListing(listing);
  std::vector<std::string> names;
  if (listed) {
    if (!scopes) {
      for (const release::Listed& l : *listed) names.push_back(l.secretName);
    } else {
      for (const release::Scope& scope : *scopes)
        for (const release::Listed* l : release::OfScope(*listed, scope)) names.push_back(l->secretName);
    }
  }
  errors::Status st = listed ? release::DeleteRecords(names) : errors::Status(std::unexpected(listed.error()));
  if (!st) {
    cmd.Err() << "Warning: unable to remove the release records: " << st.error().message << "\n";
    cmd.Err().flush();
  }
}

}  // namespace cmd
