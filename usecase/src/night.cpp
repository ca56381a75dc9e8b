// A whole night: finding the fields below a root and analysing them on
// owned threads through the one-folder use case (the summary files are in
// night_summary.cpp).
#include "orbilane/night.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "orbilane/batch_committer.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "parallel_for.hpp"

namespace orbilane {

namespace {

// A field's outcome before anything is known of it but where it is.
FieldOutcome bare_outcome(const NightField& field) {
  FieldOutcome outcome;
  outcome.relative = field.relative;
  outcome.folder = field.folder;
  outcome.fits_count = field.fits_count;
  return outcome;
}

// The field whose files could not take their places.
FieldOutcome failed_field(const NightField& field, const std::exception_ptr& failure) {
  FieldOutcome failed = bare_outcome(field);
  failed.status = FieldStatus::failed;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    failed.error = error.what();
  }
  return failed;
}

std::string relative_text(const fs::path& folder, const fs::path& root) {
  std::string text = path_text(folder.lexically_relative(root));
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text.empty() ? std::string(".") : text;
}

// Makes `folder` and its missing parents, and returns the folders it made,
// deepest first. What cannot be made is left to the field's own run, which
// then fails with the reason.
std::vector<fs::path> make_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path at = folder; !fs::exists(at, error) && !error; at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  fs::create_directories(folder, error);
  std::erase_if(missing, [](const fs::path& made) {
    std::error_code ignored;
    return !fs::is_directory(made, ignored);
  });
  return missing;
}

bool is_hidden_name(const fs::path& path) { return path_text(path.filename()).starts_with('.'); }

// The subfolders worth entering, or the listing's failure.
std::optional<std::string> list_subfolders(const fs::path& folder, const fs::path& skip,
                                           std::vector<fs::path>& into) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  const fs::directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    // A link to a folder is never followed: no loop, no field seen twice.
    if (it->is_symlink(ignored) || !it->is_directory(ignored)) continue;
    if (is_hidden_name(it->path())) continue;
    if (!skip.empty() && it->path() == skip) continue;
    into.push_back(it->path());
  }
  if (error) return file_system_message(error, folder);
  return std::nullopt;
}

}  // namespace

std::size_t NightResult::count(FieldStatus status) const {
  return static_cast<std::size_t>(std::count_if(
      fields.begin(), fields.end(), [&](const FieldOutcome& f) { return f.status == status; }));
}

std::vector<NightField> find_night_fields(const fs::path& root_argument,
                                          const fs::path& skip_argument, std::size_t jobs) {
  const fs::path root = resolved_path(root_argument);
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    throw NotFoundError("Input folder does not exist: " + path_text(root));
  }
  const fs::path skip = skip_argument.empty() ? fs::path() : resolved_path(skip_argument);
  // The folders first: listing them is quick, and the searches that read
  // the files can then share the threads.
  std::vector<NightField> listed;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    NightField& field = listed.emplace_back();
    field.folder = std::move(pending.back());
    pending.pop_back();
    field.relative = relative_text(field.folder, root);
    // A folder that cannot be read may hold a field: it is listed, failed.
    field.error = list_subfolders(field.folder, skip, pending);
  }
  std::vector<char> is_field(listed.size(), 0);
  const auto search = [&](std::size_t i) {
    NightField& field = listed[i];
    if (field.error) {
      is_field[i] = 1;
      return;
    }
    try {
      // The search looks at the whole folder: what killed runs left there goes first.
      remove_dead_leftovers(field.folder);
      const FolderSource source = find_folder_source(field.folder);
      field.has_csv = source.csv.has_value();
      field.fits_count = source.fits_count;
      is_field[i] = 1;
    } catch (const NotFoundError&) {
      // neither a CSV nor images: not a field
    } catch (const std::exception& failure) {
      field.error = failure.what();  // several CSVs, an unreadable file
      is_field[i] = 1;
    }
  };
  parallel_for(listed.size(), jobs, {}, search);
  std::vector<NightField> fields;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (is_field[i]) fields.push_back(std::move(listed[i]));
  }
  std::sort(fields.begin(), fields.end(),
            [](const NightField& a, const NightField& b) { return a.relative < b.relative; });
  return fields;
}

std::size_t NightPlan::tycho_field_count() const {
  return static_cast<std::size_t>(std::count_if(
      fields.begin(), fields.end(), [](const NightField& f) { return !f.error && !f.has_csv; }));
}

NightPlan plan_night(const NightRequest& request) {
  NightPlan plan;
  plan.root = resolved_path(request.root);
  plan.output_dir = request.output_dir.empty() ? fs::path() : resolved_path(request.output_dir);
  plan.fields = find_night_fields(plan.root, plan.output_dir, request.jobs);
  if (plan.fields.empty()) {
    throw NotFoundError("No field with a Known Objects CSV or FITS images was found below: " +
                        path_text(plan.root));
  }
  return plan;
}

NightResult run_night(const NightRequest& request, const NightProgressSink& progress,
                      std::stop_token stop) {
  return run_night(request, plan_night(request), progress, std::move(stop));
}

namespace {

// One night's run. The fields settle one by one, from the workers, the
// Tycho runs and the committer's threads, each under the one mutex.
class NightRun {
 public:
  NightRun(const NightRequest& request, const NightPlan& plan, const NightProgressSink& progress,
           std::stop_token stop)
      : request_(request), plan_(plan), progress_(progress), stop_(std::move(stop)) {}

  NightResult run() {
    sort_fields();
    report_progress();
    make_output_folders();
    analyse_fields();
    settle_stopped_fields();
    remove_unused_folders();
    night_.generated_utc = utc_now_text();
    return std::move(night_);
  }

 private:
  const std::vector<NightField>& found() const { return plan_.fields; }

  // ROOT's own field writes into OUT itself. The path, not its text: a
  // name that is not UTF-8 is shown with U+FFFD but kept as it is.
  fs::path output_dir_of(std::size_t i) const {
    const fs::path& out = plan_.output_dir;
    if (out.empty()) return found()[i].folder;
    if (found()[i].relative == ".") return out;
    return out / found()[i].folder.lexically_relative(plan_.root);
  }

  // Settles the fields that need no analysis and lists the others: those
  // with a CSV for the workers, those with images only for Tycho.
  void sort_fields() {
    night_.root = plan_.root;
    night_.limit_magnitude = request_.limit_magnitude;
    night_.summary_dir = plan_.output_dir.empty() ? night_.root : plan_.output_dir;
    night_.fields.resize(found().size());
    settled_.assign(found().size(), false);
    state_.total = found().size();
    for (std::size_t i = 0; i < found().size(); ++i) {
      const NightField& field = found()[i];
      FieldOutcome& outcome = night_.fields[i];
      outcome = bare_outcome(field);
      if (field.error) {
        outcome.error = field.error;
      } else if (field.has_csv) {
        with_csv_.push_back(i);
        continue;
      } else if (request_.run_tycho) {
        with_tycho_.push_back(i);
        continue;
      } else {
        outcome.status = FieldStatus::needs_tycho;
        outcome.error = "No Known Objects CSV was found, but " + std::to_string(field.fits_count) +
                        " FITS files are present. " + request_.tycho_advice;
      }
      settled_[i] = true;
      ++state_.done;
      if (outcome.status == FieldStatus::failed) ++state_.failed;
    }
  }

  void report_progress() {
    std::lock_guard lock(mutex_);
    if (progress_) progress_(state_);
  }

  // Every output folder is made before the first field's files are handed
  // over. A barrier writes each changed folder in place on some file
  // systems (ext4 without a journal), and a name looked up in a folder
  // while it is written waits for the disk: made later, each new folder
  // would change OUT under the barriers and stall the worker making it.
  // The folders of fields that end without results go again (below).
  void make_output_folders() {
    made_.resize(found().size());
    if (plan_.output_dir.empty()) return;
    std::error_code ignored;
    fs::create_directories(plan_.output_dir, ignored);  // the summary's folder, kept in any case
    for (const auto* indices : {&with_csv_, &with_tycho_}) {
      for (std::size_t i : *indices) made_[i] = make_folders(output_dir_of(i));
    }
  }

  // Workers hand their fields' files over and go on with the next field;
  // the committer puts them on disk in groups, settles each field once its
  // files are in place, and stops gathering near the end.
  void analyse_fields() {
    BatchCommitter committer(with_csv_.size() + with_tycho_.size());
    parallel_for(
        with_csv_.size(), request_.jobs, stop_,
        [&](std::size_t j) { analyse(with_csv_[j], false, committer); },
        // Tycho is a desktop program: its fields run one at a time, here,
        // while the workers go on with the others.
        [&] {
          for (std::size_t i : with_tycho_) {
            if (stop_.stop_requested()) break;
            tycho_starts(i);
            analyse(i, true, committer);
          }
        });
    committer.finish();
  }

  void analyse(std::size_t i, bool run_tycho, BatchCommitter& committer) {
    const NightField& field = found()[i];
    FieldOutcome outcome = bare_outcome(field);
    try {
      FolderRequest folder_request;
      folder_request.folder = field.folder;
      folder_request.output_dir = output_dir_of(i);
      folder_request.limit_magnitude = request_.limit_magnitude;
      folder_request.tycho = request_.tycho;
      folder_request.stop = stop_;
      const FolderAnalysis analysis = analyze_folder(
          folder_request, [run_tycho](const fs::path&, std::size_t) { return run_tycho; });
      const AnalysisResult& result = analysis.analysis.result;
      PreparedBundle bundle =
          prepare_folder_outputs(analysis, request_.formats, request_.include_website, stop_);
      outcome.status = FieldStatus::analysed;
      outcome.source_file = result.source_file;
      outcome.total_objects = result.total_objects;
      outcome.skipped_objects = result.skipped_objects;
      outcome.range_count = result.range_count;
      outcome.compact = analysis.analysis.compact;
      committer.hand_over(std::move(bundle.batch),
                          [this, i, outcome](std::exception_ptr failure) mutable {
                            if (failure) outcome = failed_field(found()[i], failure);
                            finish(i, std::move(outcome));
                          });
      return;
    } catch (const std::exception& error) {
      outcome.status = FieldStatus::failed;
      outcome.error = error.what();
    }
    committer.forgo();
    finish(i, std::move(outcome));
  }

  void finish(std::size_t i, FieldOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (outcome.status == FieldStatus::failed) ++state_.failed;
    // A field that fails once a stop is asked for was most likely cut short
    // by it (a Tycho run or a commit ended): the night was stopped, even
    // when no field is left unbegun.
    if (outcome.status == FieldStatus::failed && stop_.stop_requested()) night_.stopped = true;
    night_.fields[i] = std::move(outcome);
    settled_[i] = true;
    ++state_.done;
    if (state_.tycho_field == found()[i].relative) state_.tycho_field.reset();
    state_.elapsed = std::chrono::steady_clock::now() - started_;
    if (progress_) progress_(state_);
  }

  // A Tycho run may take minutes: the front end says which field waits on it.
  void tycho_starts(std::size_t i) {
    std::lock_guard lock(mutex_);
    state_.tycho_field = found()[i].relative;
    state_.elapsed = std::chrono::steady_clock::now() - started_;
    if (progress_) progress_(state_);
  }

  void settle_stopped_fields() {
    for (std::size_t i = 0; i < found().size(); ++i) {
      if (settled_[i]) continue;
      night_.stopped = true;
      night_.fields[i].status = FieldStatus::failed;
      night_.fields[i].error = "Stopped before this field was analysed.";
    }
  }

  // The folders made for fields without results go, deepest first across
  // all fields: a folder made on the way to two such fields (OUT/a for
  // OUT/a/x and OUT/a/y) is empty only once both are gone.
  void remove_unused_folders() {
    std::vector<fs::path> unused;
    for (std::size_t i = 0; i < found().size(); ++i) {
      if (night_.fields[i].status == FieldStatus::analysed) continue;
      unused.insert(unused.end(), made_[i].begin(), made_[i].end());
    }
    std::sort(unused.begin(), unused.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& folder : unused) {
      std::error_code ignored;
      fs::remove(folder, ignored);  // an empty folder only: what another field wrote stays
    }
  }

  const NightRequest& request_;
  const NightPlan& plan_;
  const NightProgressSink& progress_;
  const std::stop_token stop_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::vector<std::size_t> with_csv_;        // for the workers
  std::vector<std::size_t> with_tycho_;      // for Tycho, one at a time
  std::vector<std::vector<fs::path>> made_;  // by field: the output folders the night made
  std::mutex mutex_;  // once the workers run: night_.fields, settled_ and state_
  NightResult night_;
  std::vector<bool> settled_;
  NightProgress state_;
};

}  // namespace

NightResult run_night(const NightRequest& request, const NightPlan& plan,
                      const NightProgressSink& progress, std::stop_token stop) {
  return NightRun(request, plan, progress, std::move(stop)).run();
}

}  // namespace orbilane
