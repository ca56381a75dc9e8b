// Speed of the cumulative analysis on generated Known Objects files.
//
// The files come from make_known_objects.py; scripts/bench makes them and
// passes their folder in ORBILANE_BENCH_DATA.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "orbilane/analysis.hpp"

namespace {

std::filesystem::path data_file(std::int64_t rows) {
  const char* folder = std::getenv("ORBILANE_BENCH_DATA");
  return std::filesystem::path(folder ? folder : "bench-data") /
         ("known_objects_" + std::to_string(rows) + ".csv");
}

void analyze_csv_rows(benchmark::State& state) {
  auto path = data_file(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("missing " + path.string() + "; run scripts/bench").c_str());
    return;
  }
  for (auto _ : state) {
    auto result = orbilane::analyze_csv(path);
    benchmark::DoNotOptimize(result);
  }
  auto bytes = static_cast<double>(std::filesystem::file_size(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Peak resident memory of the process so far, against the file's size.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["peak_rss_per_file_size"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / bytes;
}

void analyze_limiting_magnitude_rows(benchmark::State& state) {
  auto path = data_file(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("missing " + path.string() + "; run scripts/bench").c_str());
    return;
  }
  for (auto _ : state) {
    auto result = orbilane::analyze_limiting_magnitude(path, 22.5);
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

BENCHMARK(analyze_csv_rows)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(analyze_limiting_magnitude_rows)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
