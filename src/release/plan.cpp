#include "release/plan.h"

#include <algorithm>
#include <utility>

#include "release/revisions.h"
#include "strfmt/strfmt.h"

namespace release {

std::vector<std::int64_t> Revisions(const std::vector<Listed>& listed, const Scope& scope) {
  std::vector<std::int64_t> out;
  for (const Listed* l : OfScope(listed, scope)) out.push_back(l->revision);
  return out;
}

errors::Result<std::optional<Record>> LastRecord(const std::vector<Listed>& listed, const Scope& scope,
                                                 bool deployedOnly) {
  std::vector<const Listed*> entries = OfScope(listed, scope);
  std::sort(entries.begin(), entries.end(), [](const Listed* a, const Listed* b) { return a->revision > b->revision; });
  for (const Listed* l : entries) {
    if (!l->record) return std::unexpected(l->record.error());
    if (deployedOnly && l->record->status != RecordStatus::Deployed) continue;
    return std::optional<Record>(*l->record);
  }
  return std::optional<Record>();
}

errors::Result<Record> NewRecord(RunFacts facts) {
  auto objects = ObjectsOf(facts.stream);
  if (!objects) return errors::Errorf("unable to list the objects of the stream: %v", objects.error());
  Record r;
  r.scope = std::move(facts.scope);
  r.status = facts.error.empty() ? RecordStatus::Deployed : RecordStatus::Failed;
  r.time = Rfc3339(facts.time);
  r.toolVersion = std::move(facts.toolVersion);
  r.description = std::move(facts.description);
  r.configDigest = std::move(facts.configDigest);
  r.objects = std::move(*objects);
  r.error = FirstLine(facts.error);
  r.stream = std::move(facts.stream);
  return r;
}

std::vector<std::string> SecretsToTrim(const std::vector<Listed>& listed, const Scope& scope, int keep) {
  std::vector<const Listed*> entries = OfScope(listed, scope);
  std::vector<std::string> names;
  for (std::int64_t revision : RevisionsToDelete(Revisions(listed, scope), keep))
    for (const Listed* l : entries)
      if (l->revision == revision) names.push_back(l->secretName);
  return names;
}

}  // namespace release
