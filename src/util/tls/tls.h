// Self-signed TLS material for templates: a fresh 2048-bit RSA key and X.509 certificates on
// every call, returned as PEM texts. Nothing is stored between calls.
#pragma once

#include <string>

#include "strfmt/error.h"

namespace tls {

// A private key ("RSA PRIVATE KEY", PKCS #1) and its certificate, both PEM. Templates read
// the fields by these names.
struct SSLInfo {
  std::string Key;
  std::string Cert;
};

// A CA's key and certificate plus a certificate issued by that CA for the same key.
struct CAAndCertInfo {
  std::string Key;
  std::string Cert;
  tls::SSLInfo SSLInfo;
};

// A server certificate for CN "zelvanorvane", signed with its own key.
Result<SSLInfo> NewSelfSignedCert();

// A CA certificate for CN "zelvanorvane" and a certificate for commonName issued by it;
// both share one key, one serial number and one validity period.
Result<CAAndCertInfo> NewSelfSignedCAAndCert(const std::string& commonName);

}  // namespace tls
