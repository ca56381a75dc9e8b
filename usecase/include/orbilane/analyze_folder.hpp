// Analysing one data folder: choosing its Known Objects CSV, or making one
// with Tycho from the folder's first image, running the analyses, and
// writing the folder's result files. The
// console command and the window both go through here; they differ only in
// how they ask for the Tycho run and how they show the outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/tycho_mode18.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// What a folder offers as input: its CSV, or else FITS images Tycho can use.
struct FolderSource {
  std::optional<fs::path> csv;
  std::size_t fits_count = 0;            // only counted when there is no CSV
  std::optional<NotFoundError> missing;  // why no CSV was chosen
  // The chosen CSV's rows, from the read that tested it, when asked for.
  std::optional<KnownObjectRows> rows;
};

// The folder's CSV (`input` picks one as find_input_csv does). Without one,
// the count of its FITS images; when it has none either, the search's
// NotFoundError is thrown. With `keep_rows`, the chosen CSV's rows come
// along, so that it is not read again; a requested `stop` ends that read
// with InterruptedError, and `progress` follows it. It removes nothing: a
// caller that searches a folder sweeps it first (remove_dead_leftovers).
FolderSource find_folder_source(const fs::path& folder,
                                const std::optional<std::string>& input = std::nullopt,
                                bool keep_rows = false, std::stop_token stop = {},
                                ReadProgress* progress = nullptr);

// The Tycho run that makes `folder`'s CSV: the CSV and its status report
// go into `output_dir`.
TychoRun tycho_run_for(const fs::path& folder, const fs::path& output_dir,
                       const TychoSettings& settings);

// The analyses of one source CSV, from one read of it. The compact analysis
// runs only when a limiting magnitude is given; the rows are handed back on
// request, for a caller that repeats the compact analysis for other limits.
// A requested `stop` ends the read or the analyses with InterruptedError.
struct SourceAnalysis {
  AnalysisResult result;
  std::optional<CompactResult> compact;
  std::optional<KnownObjectRows> rows;
};
SourceAnalysis analyze_source(const fs::path& source, std::optional<double> limit_magnitude,
                              bool keep_rows = false, std::stop_token stop = {},
                              ReadProgress* progress = nullptr);
SourceAnalysis analyze_source(KnownObjectRows rows, std::optional<double> limit_magnitude,
                              bool keep_rows = false, std::stop_token stop = {});

// One folder, start to end.
struct FolderRequest {
  fs::path folder;
  std::optional<std::string> input;
  // Where a Tycho run and the write put their files; absent: the folder.
  std::optional<fs::path> output_dir;
  std::optional<double> limit_magnitude = DEFAULT_LIMIT_MAGNITUDE;
  TychoSettings tycho;
  // A requested stop ends the read of the CSV and the analyses with
  // InterruptedError; a Tycho run obeys `tycho.stop`.
  std::stop_token stop;
};

struct FolderAnalysis {
  fs::path folder;      // resolved
  fs::path output_dir;  // resolved
  fs::path source;
  std::optional<TychoStatusReport> tycho;  // only when Tycho made the CSV
  SourceAnalysis analysis;
};

// Asked when a folder has no CSV but `fits_count` FITS images: true runs
// Tycho, false reports the missing CSV. It may throw its own error instead.
using TychoConsent = std::function<bool(const fs::path& folder, std::size_t fits_count)>;

// Finds or makes the folder's source and analyses it. Paths in the request
// are resolved first, once for the whole run. Before the folder is searched
// (not when the request names its CSV), what dead runs left there goes.
// Nothing is written but Tycho's CSV and report.
FolderAnalysis analyze_folder(const FolderRequest& request, const TychoConsent& may_run_tycho);

// The written files of one folder and the folder they went to.
struct WrittenFolder {
  fs::path output_dir;  // resolved
  WrittenFiles files;
};

// Writes the analysed folder's bundle (full and compact files, the page
// unless `include_website` is false) into its output folder. The page's
// resources are read, and what dead runs left in the output folder goes,
// before the bundle's first file is begun. A requested `stop` ends it with
// InterruptedError before any file has changed.
WrittenFolder write_folder_outputs(const FolderAnalysis& analysis,
                                   const std::vector<std::string>& formats, bool include_website,
                                   std::stop_token stop = {});

// write_folder_outputs up to the commit, for a caller that commits the
// batch itself (see BatchCommitter).
PreparedBundle prepare_folder_outputs(const FolderAnalysis& analysis,
                                      const std::vector<std::string>& formats, bool include_website,
                                      std::stop_token stop);

}  // namespace orbilane
