// What the cluster must serve before the product can be installed: the questions, asked at
// once, and the judge of their answers.
#pragma once

#include <optional>

#include "strfmt/error.h"
#include "util/kubectl/query.h"

namespace cmd {

struct PrerequisiteTickets {
  util::QueryBatch::Ticket istio;
  util::QueryBatch::Ticket certManager;
  std::optional<util::QueryBatch::Ticket> operators;
};
// Asks whether Istio and cert-manager are served, and with operators set also the product's
// operators.
PrerequisiteTickets AskPrerequisites(util::QueryBatch& batch, bool operators);
// Judges the answers in that order; the first prerequisite missing, or the first question
// kubectl could not answer, is the error.
errors::Status CheckPrerequisites(util::QueryBatch& batch, const PrerequisiteTickets& tickets);

}  // namespace cmd
