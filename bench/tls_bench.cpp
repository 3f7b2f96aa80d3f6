// Cost of one certificate of each kind. The 2048-bit RSA key generation dominates and varies
// a lot from call to call, so the figure to read is the median of the repetitions.
#include <benchmark/benchmark.h>

#include "util/tls/tls.h"

namespace {

void BM_NewSelfSignedCert(benchmark::State& state) {
  for (auto _ : state) {
    auto info = tls::NewSelfSignedCert();
    if (!info) state.SkipWithError(info.error().message.c_str());
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_NewSelfSignedCert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(25)->ReportAggregatesOnly(true);

void BM_NewSelfSignedCAAndCert(benchmark::State& state) {
  for (auto _ : state) {
    auto info = tls::NewSelfSignedCAAndCert("zelvan-runtime");
    if (!info) state.SkipWithError(info.error().message.c_str());
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_NewSelfSignedCAAndCert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(25)->ReportAggregatesOnly(true);

}  // namespace
