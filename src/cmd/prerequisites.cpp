#include "cmd/prerequisites.h"

#include "strfmt/strfmt.h"
#include "util/kubectl/kubectl.h"

namespace cmd {
namespace {

using Judge = errors::Result<bool> (*)(const util::QueryOutput&);

// One prerequisite: what is asked about in messages, and what the operator must do.
errors::Status check(util::QueryOutput answer, Judge judge, const char* what, const char* missing) {
  auto installed = judge(answer);
  if (!installed) return errors::Errorf("unable to ask the cluster whether %s is installed: %v", what, installed.error());
  if (!*installed) return errors::Fail(missing);
  return {};
}

}  // namespace

PrerequisiteTickets AskPrerequisites(util::QueryBatch& batch, bool operators) {
  PrerequisiteTickets tickets{batch.Ask(util::ServesQuery(util::kIstioNetworkingGroup)),
                              batch.Ask(util::ServesQuery(util::kCertManagerGroup)), std::nullopt};
  if (operators) tickets.operators = batch.Ask(util::ServesQuery(util::kOperatorGroup));
  return tickets;
}

errors::Status CheckPrerequisites(util::QueryBatch& batch, const PrerequisiteTickets& tickets) {
  if (auto st = check(batch.Answer(tickets.istio), util::IstioInstalled, "Istio",
                      "please install istio in istio-system namespace");
      !st)
    return st;
  if (auto st = check(batch.Answer(tickets.certManager), util::CertManagerInstalled, "cert-manager",
                      "please install cert manager in cert-manager namespace");
      !st)
    return st;
  if (!tickets.operators) return {};
  return check(batch.Answer(*tickets.operators), util::ZelvanOperatorsInstalled, "the Zelvan operators",
               "please run `zelvanctl init` to install zelvan operators");
}

}  // namespace cmd
