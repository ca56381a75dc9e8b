// The one path from a data folder to its analyses.
#include "orbilane/analyze_folder.hpp"

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/input_search.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"

namespace orbilane {

FolderSource find_folder_source(const fs::path& folder, const std::optional<std::string>& input,
                                bool keep_rows, std::stop_token stop, ReadProgress* progress) {
  FolderSource source;
  try {
    if (keep_rows) {
      FoundInputCsv found = find_input_csv_rows(folder, input, std::move(stop), progress);
      source.csv = std::move(found.path);
      source.rows = std::move(found.rows);
    } else {
      source.csv = find_input_csv(folder, input);
    }
    return source;
  } catch (const NotFoundError& error) {
    source.missing = error;
  }
  source.fits_count = find_fits_files(folder).size();
  if (source.fits_count == 0) throw *source.missing;
  return source;
}

TychoTarget tycho_target(const fs::path& output_dir) {
  return {output_dir / RUNTIME_CSV_NAME, output_dir / DEFAULT_STATUS_NAME};
}

TychoStatusReport run_tycho_for(const fs::path& folder, const TychoTarget& target,
                                const TychoSettings& settings) {
  ExportOptions options;
  options.tycho_path = settings.tycho_path;
  options.timeout_seconds = settings.timeout_seconds;
  options.status_path = target.status;
  options.window_mode = settings.window_mode;
  options.stop = settings.stop;
  return export_known_objects(folder, target.csv, options);
}

SourceAnalysis analyze_source(const fs::path& source, std::optional<double> limit_magnitude,
                              bool keep_rows, std::stop_token stop, ReadProgress* progress) {
  return analyze_source(read_known_object_rows(source, stop, progress), limit_magnitude, keep_rows,
                        stop);
}

SourceAnalysis analyze_source(KnownObjectRows rows, std::optional<double> limit_magnitude,
                              bool keep_rows, std::stop_token stop) {
  // One read and check of the file feeds both analyses.
  SourceAnalysis analysis;
  analysis.result = analyze_csv(rows, stop);
  if (limit_magnitude) analysis.compact = analyze_limiting_magnitude(rows, *limit_magnitude, stop);
  if (keep_rows) analysis.rows = std::move(rows);
  return analysis;
}

FolderAnalysis analyze_folder(const FolderRequest& request, const TychoConsent& may_run_tycho) {
  const fs::path folder = resolved_path(request.folder);
  const fs::path output_dir =
      request.output_dir.empty() ? folder : resolved_path(request.output_dir);
  FolderAnalysis analysis;
  FolderSource found = find_folder_source(folder, request.input, true, request.stop);
  // Both analyses finish before the caller writes anything.
  if (found.csv) {
    // The search read the chosen file whole to test it; its rows are used.
    analysis.source = *found.csv;
    analysis.analysis =
        analyze_source(std::move(*found.rows), request.limit_magnitude, false, request.stop);
    return analysis;
  }
  if (!may_run_tycho || !may_run_tycho(folder, found.fits_count)) throw *found.missing;
  const TychoTarget target = tycho_target(output_dir);
  analysis.tycho = run_tycho_for(folder, target, request.tycho);
  analysis.source = target.csv;
  analysis.analysis = analyze_source(analysis.source, request.limit_magnitude, false, request.stop);
  return analysis;
}

}  // namespace orbilane
