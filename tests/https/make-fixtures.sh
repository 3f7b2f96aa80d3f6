#!/usr/bin/env bash
# Regenerates the fixed test keys and certificates of the loopback HTTPS fixture.
# Run once by hand; the results are committed so that tests never generate keys.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Test certificate authority and the loopback server's certificate (127.0.0.1 and localhost).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 36500 \
  -subj "/CN=zelvanctl test CA" -keyout "$tmp/ca-key.pem" -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=127.0.0.1" -keyout server-key.pem -out "$tmp/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$tmp/ext"
openssl x509 -req -in "$tmp/server.csr" -CA ca.pem -CAkey "$tmp/ca-key.pem" -CAserial "$tmp/ca.srl" -CAcreateserial \
  -days 36500 -extfile "$tmp/ext" -out server.pem 2>/dev/null

# A certificate for the same server from a CA the client does not trust.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 36500 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" -keyout untrusted-key.pem -out untrusted.pem 2>/dev/null

# The service account's key: PKCS #8 and PKCS #1 forms of one RSA key, and its public half.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sa-key.pem 2>/dev/null
openssl pkey -in sa-key.pem -traditional -out sa-key-pkcs1.pem
openssl pkey -in sa-key.pem -pubout -out sa-pub.pem
# A key that is not RSA.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec-key.pem 2>/dev/null
