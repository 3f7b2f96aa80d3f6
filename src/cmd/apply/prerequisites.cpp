#include "cmd/apply/prerequisites.h"

#include "util/kubectl/kubectl.h"

namespace cmd {

Status validatePreInit() {
  auto istio = util::IstioInstalled();
  if (!istio) return std::unexpected(istio.error());
  if (!*istio) return Fail("please install istio in istio-system namespace");
  auto certManager = util::CertManagerInstalled();
  if (!certManager) return std::unexpected(certManager.error());
  if (!*certManager) return Fail("please install cert manager in cert-manager namespace");
  return {};
}

Status validateInit() {
  if (auto st = validatePreInit(); !st) return st;
  auto operators = util::ZelvanOperatorsInstalled();
  if (!operators) return std::unexpected(operators.error());
  if (!*operators) return Fail("please run `zelvanctl init` to install zelvan operators");
  return {};
}

}  // namespace cmd
