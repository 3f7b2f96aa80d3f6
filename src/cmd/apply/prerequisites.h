// What the cluster must serve before the product can be installed.
#pragma once

#include "strfmt/error.h"

namespace cmd {
// Istio, then cert-manager.
errors::Status validatePreInit();
// validatePreInit, then the product's operators.
errors::Status validateInit();
}  // namespace cmd
