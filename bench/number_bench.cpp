// Nanoseconds per number of the JSON number conversions beside the standard library's:
// json::appendNumber against std::to_chars (shortest), json::numberValue against
// std::from_chars, on numbers as settings files hold them and on random doubles.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/number.h"

namespace {

// Small integers, short decimals, a few large and tiny values.
std::vector<double> settingsNumbers() {
  std::mt19937_64 rng(1);
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) {
    switch (i % 4) {
      case 0:
        v.push_back(static_cast<double>(rng() % 100000));
        break;
      case 1:
        v.push_back(static_cast<double>(rng() % 1000000) / 100);
        break;
      case 2:
        v.push_back(static_cast<double>(rng() % 1000) / 4);
        break;
      default:
        v.push_back(
            std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 120) - 60));
        break;
    }
  }
  return v;
}

std::vector<double> randomDoubles() {
  std::mt19937_64 rng(2);
  std::vector<double> v;
  while (v.size() < 4096) {
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) v.push_back(d);
  }
  return v;
}

std::vector<std::string> texts(const std::vector<double>& numbers) {
  std::vector<std::string> t;
  for (double d : numbers) t.push_back(json::formatNumber(d));
  return t;
}

const std::vector<double>& numbers(int set) {
  static const std::vector<double> settings = settingsNumbers();
  static const std::vector<double> random = randomDoubles();
  return set == 0 ? settings : random;
}

const std::vector<std::string>& literals(int set) {
  static const std::vector<std::string> settings = texts(numbers(0));
  static const std::vector<std::string> random = texts(numbers(1));
  return set == 0 ? settings : random;
}

void perNumber(benchmark::State& state, std::size_t n) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  state.counters["ns/number"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(0) == 0 ? "settings numbers" : "random doubles");
}

void BM_FormatStdToChars(benchmark::State& state) {
  const auto& v = numbers(static_cast<int>(state.range(0)));
  char buf[64];
  for (auto _ : state) {
    for (double d : v) {
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  perNumber(state, v.size());
}
BENCHMARK(BM_FormatStdToChars)->Arg(0)->Arg(1);

void BM_FormatAppendNumber(benchmark::State& state) {
  const auto& v = numbers(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    for (double d : v) {
      out.clear();
      json::appendNumber(out, d);
      benchmark::DoNotOptimize(out.data());
    }
  }
  perNumber(state, v.size());
}
BENCHMARK(BM_FormatAppendNumber)->Arg(0)->Arg(1);

void BM_ParseStdFromChars(benchmark::State& state) {
  const auto& v = literals(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& s : v) {
      double d;
      auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      benchmark::DoNotOptimize(r.ptr);
      benchmark::DoNotOptimize(d);
    }
  }
  perNumber(state, v.size());
}
BENCHMARK(BM_ParseStdFromChars)->Arg(0)->Arg(1);

void BM_ParseNumberValue(benchmark::State& state) {
  const auto& v = literals(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& s : v) {
      auto r = json::numberValue(s);
      benchmark::DoNotOptimize(r);
    }
  }
  perNumber(state, v.size());
}
BENCHMARK(BM_ParseNumberValue)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
