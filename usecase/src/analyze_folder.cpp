// The one path from a data folder to its analyses.
#include "orbilane/analyze_folder.hpp"

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/input_search.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/page.hpp"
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

TychoRun tycho_run_for(const fs::path& folder, const fs::path& output_dir,
                       const TychoSettings& settings) {
  TychoRun run;
  run.folder = folder;
  run.output_csv = output_dir / RUNTIME_CSV_NAME;
  run.status_path = output_dir / DEFAULT_STATUS_NAME;
  run.settings = settings;
  return run;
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
  FolderAnalysis analysis;
  analysis.folder = resolved_path(request.folder);
  analysis.output_dir = request.output_dir ? resolved_path(*request.output_dir) : analysis.folder;
  const fs::path& folder = analysis.folder;
  // A CSV the request names is taken as it is; a search looks at the whole
  // folder, so what killed runs left there goes first.
  if (!request.input || request.input->empty()) remove_dead_leftovers(folder);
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
  const TychoRun run = tycho_run_for(folder, analysis.output_dir, request.tycho);
  analysis.tycho = export_known_objects(run);
  analysis.source = run.output_csv;
  analysis.analysis = analyze_source(analysis.source, request.limit_magnitude, false, request.stop);
  return analysis;
}

PreparedBundle prepare_folder_outputs(const FolderAnalysis& analysis,
                                      const std::vector<std::string>& formats, bool include_website,
                                      std::stop_token stop) {
  // A stop, then the page's resources, are checked before the output
  // folder is touched: a broken installation leaves it as it was.
  throw_if_writing_stopped(stop);
  const PageResources* page = include_website ? &read_page_resources() : nullptr;
  // This run's temporaries join the folder; a dead run's go first.
  remove_dead_leftovers(analysis.output_dir);
  return prepare_bundle(analysis.analysis.result, analysis.output_dir, formats, page,
                        analysis.analysis.compact, std::move(stop));
}

WrittenFolder write_folder_outputs(const FolderAnalysis& analysis,
                                   const std::vector<std::string>& formats, bool include_website,
                                   std::stop_token stop) {
  // One bundle: every file of the folder takes its place, or none does.
  PreparedBundle bundle =
      prepare_folder_outputs(analysis, formats, include_website, std::move(stop));
  bundle.batch.commit();
  return {analysis.output_dir, std::move(bundle.written)};
}

}  // namespace orbilane
