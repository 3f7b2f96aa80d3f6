// Self-signed TLS material for templates: a fresh 2048-bit RSA key and X.509 certificates on
// every call, returned as PEM texts. Nothing is stored between calls.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "strfmt/error.h"

namespace tls {

// A private key ("RSA PRIVATE KEY", PKCS #1) and its certificate, both PEM. Templates read
// the fields by these names.
struct SSLInfo {
  static constexpr std::string_view kTypeName = "main.SSLInfo";
  std::string Key;
  std::string Cert;
};

// A CA's key and certificate plus a certificate issued by that CA for the same key.
struct CAAndCertInfo {
  static constexpr std::string_view kTypeName = "main.CAAndCertInfo";
  std::string Key;
  std::string Cert;
  tls::SSLInfo SSLInfo;
};

// The records' one description, in the form the configuration records use, so that templates
// reach the fields by the same machinery: v.field(goName, key, member).
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, SSLInfo>
void describe(V& v, R& r) {
  v.field("Key", "key", r.Key);
  v.field("Cert", "cert", r.Cert);
}
template <class V, class R>
  requires std::same_as<std::remove_const_t<R>, CAAndCertInfo>
void describe(V& v, R& r) {
  v.field("Key", "key", r.Key);
  v.field("Cert", "cert", r.Cert);
  v.field("SSLInfo", "sslInfo", r.SSLInfo);
}

// A server certificate for CN "zelvanorvane", signed with its own key.
errors::Result<SSLInfo> NewSelfSignedCert();

// A CA certificate for CN "zelvanorvane" and a certificate for commonName issued by it;
// both share one key, one serial number and one validity period.
errors::Result<CAAndCertInfo> NewSelfSignedCAAndCert(const std::string& commonName);

}  // namespace tls
