// What one strict loader call costs on this side of the network: reading the RSA key and
// signing the token request's assertion, both done once per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "https/jwt.h"
#include "https/private_key.h"

namespace {

std::string fixtureKey() {
  for (const char* path : {"tests/https/sa-key.pem", "../tests/https/sa-key.pem", "../../tests/https/sa-key.pem"}) {
    std::ifstream in(path);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
  }
  return {};
}

void BM_ParseRSAPrivateKey(benchmark::State& state) {
  std::string pem = fixtureKey();
  if (pem.empty()) state.SkipWithError("run from the source tree: tests/https/sa-key.pem not found");
  for (auto _ : state) benchmark::DoNotOptimize(https::ParseRSAPrivateKey(pem));
}
BENCHMARK(BM_ParseRSAPrivateKey);

void BM_SignAssertion(benchmark::State& state) {
  https::JWTConfig c{"sa@proj.iam.orvane.example", fixtureKey(), "kid", {"https://www.orvane.example/auth/cloud-platform"},
                     "https://oauth2.orvane.example/token"};
  if (c.privateKey.empty()) state.SkipWithError("run from the source tree: tests/https/sa-key.pem not found");
  for (auto _ : state) benchmark::DoNotOptimize(https::SignAssertion(c, std::chrono::system_clock::now()));
}
BENCHMARK(BM_SignAssertion);

}  // namespace
