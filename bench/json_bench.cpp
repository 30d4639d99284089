// Parse + write of a generated settings document of about 10 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "json/json.h"

namespace {

std::string document() {
  std::string s = "{";
  for (int i = 0; s.size() < 10 * 1024 * 1024; ++i) {
    if (i > 0) s += ',';
    const std::string n = std::to_string(i);
    s += "\"key" + n + "\":{\"name\":\"entry <" + n + "> caf\xC3\xA9\",\"value\":" + n +
         ".25,\"on\":true,\"list\":[1,2,3,\"x\\ny\",null],\"nested\":{\"deep\":{\"k\":-1e-9}}}";
  }
  return s + "}";
}

void BM_ParseWrite(benchmark::State& state) {
  const std::string doc = document();
  for (auto _ : state) {
    auto v = json::parse(doc);
    if (!v) state.SkipWithError("parse failed");
    std::string out = json::write(*v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ParseWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
