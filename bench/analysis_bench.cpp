// Speed of the parse, the two analyses and each writer on generated Known
// Objects files.
//
// The files come from make_known_objects.py; scripts/bench makes them and
// passes their folder in ORBILANE_BENCH_DATA.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/page.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/result_files.hpp"

namespace {

namespace fs = std::filesystem;

// Times the parse, the cumulative and compact analyses and the writers on generated CSV files,
// chosen by the row count that is each benchmark's argument. The analysis and writer cases take
// their input from prepared, which loads a file once and keeps it, so that loading stays outside
// the timed loops. A missing file makes a case report an error instead of running. After its loop
// a case calls report for throughput and peak memory.
fs::path data_file(std::int64_t rows) {
  const char* folder = std::getenv("ORBILANE_BENCH_DATA");
  return fs::path(folder ? folder : "bench-data") /
         ("known_objects_" + std::to_string(rows) + ".csv");
}

bool have_data(benchmark::State& state) {
  if (fs::exists(data_file(state.range(0)))) return true;
  state.SkipWithError(
      ("missing " + data_file(state.range(0)).string() + "; run scripts/bench").c_str());
  return false;
}

// Peak resident memory of the process so far, and bytes of input handled.
void report(benchmark::State& state) {
  const auto bytes = static_cast<double>(fs::file_size(data_file(state.range(0))));
  // The rate is always based on the size of the input CSV, for the writers too, so it does not
  // show how many bytes they wrote.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark of the whole process, so a large early
  // case also shows in the figures of later ones.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The rows and the result of a file, made once for all writer cases.
struct Prepared {
  orbilane::KnownObjectRows rows;
  orbilane::AnalysisResult result;
};

// The first call for a row count reads and analyses the file; later calls return the same object.
// The static map keeps it until the process exits, so callers may hold the reference.
const Prepared& prepared(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<Prepared>> cache;
  auto& entry = cache[rows];
  if (!entry) {
    entry = std::make_unique<Prepared>();
    entry->rows = orbilane::read_known_object_rows(data_file(rows));
    entry->result = orbilane::analyze_csv(entry->rows);
  }
  return *entry;
}

fs::path scratch_folder() {
  // The process id keeps benchmarks that run at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("orbilane-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

void parse(benchmark::State& state) {
  if (!have_data(state)) return;
  for (auto _ : state) {
    auto rows = orbilane::read_known_object_rows(data_file(state.range(0)));
    // Keeps the compiler from dropping the work because nothing uses its result.
    benchmark::DoNotOptimize(rows);
  }
  report(state);
}

void cumulative_analysis(benchmark::State& state) {
  if (!have_data(state)) return;
  // Taken before the loop, so that a first load of the file is not timed.
  const auto& rows = prepared(state.range(0)).rows;
  for (auto _ : state) {
    auto result = orbilane::analyze_csv(rows);
    benchmark::DoNotOptimize(result);
  }
  report(state);
}

void compact_analysis(benchmark::State& state) {
  if (!have_data(state)) return;
  const auto& rows = prepared(state.range(0)).rows;
  for (auto _ : state) {
    auto result = orbilane::analyze_limiting_magnitude(rows, 22.5);
    benchmark::DoNotOptimize(result);
  }
  report(state);
}

// One writer into a file that is dropped uncommitted: the bytes are
// written, the temporary removed.
template <typename Write>
void writer_case(benchmark::State& state, Write&& write) {
  if (!have_data(state)) return;
  const auto& result = prepared(state.range(0)).result;
  const fs::path target = scratch_folder() / "out";
  for (auto _ : state) {
    // A new file is made in each iteration, so creating and closing it is part of the measured
    // time.
    orbilane::OutputFile file(target);
    write(result, file);
    file.close(false);
  }
  fs::remove_all(target.parent_path());
  report(state);
}

void write_format(benchmark::State& state, std::string_view name) {
  // The lookup happens at run time, so a name that is not in WRITERS shows up as a skipped case,
  // not as a compile error.
  for (const auto& entry : orbilane::WRITERS) {
    if (entry.format_name == name) return writer_case(state, entry.writer);
  }
  state.SkipWithError("no such format");
}

void write_page(benchmark::State& state) {
  // Read once ahead of the timed loop, which then measures only the writing of the page.
  const orbilane::PageResources resources = orbilane::read_page_resources();
  writer_case(state, [&](const orbilane::AnalysisResult& result, orbilane::OutputFile& file) {
    orbilane::write_website_to(result, resources, file);
  });
}

}  // namespace

// Follows a BENCHMARK macro, whose registration yields a pointer, so the calls chain onto it. Each
// case runs with 2,000 and with 1,000,000 rows and needs a data file for both.
#define ORBILANE_ROWS ->Arg(2000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(parse) ORBILANE_ROWS;
BENCHMARK(cumulative_analysis) ORBILANE_ROWS;
BENCHMARK(compact_analysis) ORBILANE_ROWS;
// The second argument only labels the case in the report; the third is the name that write_format
// looks up.
BENCHMARK_CAPTURE(write_format, json, "json") ORBILANE_ROWS;
BENCHMARK_CAPTURE(write_format, txt, "txt") ORBILANE_ROWS;
BENCHMARK_CAPTURE(write_format, csv, "csv") ORBILANE_ROWS;
BENCHMARK_CAPTURE(write_format, xml, "xml") ORBILANE_ROWS;
BENCHMARK_CAPTURE(write_format, ods, "ods") ORBILANE_ROWS;
BENCHMARK_CAPTURE(write_format, xls, "xls") ORBILANE_ROWS;
BENCHMARK(write_page) ORBILANE_ROWS;
BENCHMARK_MAIN();
