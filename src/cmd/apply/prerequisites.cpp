#include "cmd/apply/prerequisites.h"

#include "util/kubectl/kubectl.h"

namespace cmd {

errors::Status validatePreInit() {
  auto istio = util::IstioInstalled();
  if (!istio) return std::unexpected(istio.error());
  if (!*istio) return errors::Fail("please install istio in istio-system namespace");
  auto certManager = util::CertManagerInstalled();
  if (!certManager) return std::unexpected(certManager.error());
  if (!*certManager) return errors::Fail("please install cert manager in cert-manager namespace");
  return {};
}

errors::Status validateInit() {
  if (auto st = validatePreInit(); !st) return st;
  auto operators = util::ZelvanOperatorsInstalled();
  if (!operators) return std::unexpected(operators.error());
  if (!*operators) return errors::Fail("please run `zelvanctl init` to install zelvan operators");
  return {};
}

}  // namespace cmd
