// A whole night: finding the fields below a root, analysing them on owned
// threads through the one-folder use case, and the night's summary files.
#include "orbilane/night.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "night_json.hpp"
#include "orbilane/batch_committer.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace {

// The field whose files could not take their places.
FieldOutcome failed_field(const FieldOutcome& analysed, const std::exception_ptr& failure) {
  FieldOutcome failed;
  failed.relative = analysed.relative;
  failed.folder = analysed.folder;
  failed.fits_count = analysed.fits_count;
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

template <typename T>
JsonValue json_or_null(const std::optional<T>& value) {
  return value ? JsonValue(*value) : JsonValue();
}

JsonValue compact_member(const FieldOutcome& field, double CompactResult::*member) {
  return field.compact ? JsonValue((*field.compact).*member) : JsonValue();
}

// The field's page as the night page links it: each folder name's own
// bytes percent-encoded, as encodeURIComponent encodes a UTF-8 name.
std::string page_address(const NightResult& night, const FieldOutcome& field) {
  std::string address;
  if (field.relative != ".") {
    for (const fs::path& part : field.folder.lexically_relative(night.root)) {
      address += percent_encoded(path_bytes(part), "-_.!~*'()") + "/";
    }
  }
  return address + std::string(WEBSITE_FILE_NAME);
}

}  // namespace

namespace detail {

JsonValue night_json(const NightResult& night, bool page_links) {
  JsonValue::Array fields;
  for (const auto& field : night.fields) {
    JsonValue::Object members = {
        {"folder", field.relative},
        {"status", field_status_name(field.status)},
        {"source_file", json_or_null(field.source_file)},
        {"total_objects", json_or_null(field.total_objects)},
        {"skipped_objects", json_or_null(field.skipped_objects)},
        {"range_count", json_or_null(field.range_count)},
        {"motion_min", compact_member(field, &CompactResult::motion_min)},
        {"motion_max", compact_member(field, &CompactResult::motion_max)},
        {"pa_min", compact_member(field, &CompactResult::pa_min)},
        {"pa_max", compact_member(field, &CompactResult::pa_max)},
        {"error", json_or_null(field.error)},
    };
    if (page_links) members.emplace_back("page", page_address(night, field));
    fields.push_back(std::move(members));
  }
  return JsonValue::object({
      {"schema_version", 1},
      {"application", APP_NAME},
      {"application_version", APP_VERSION},
      {"generated_utc", night.generated_utc},
      {"root", path_text(night.root)},
      {"magnitude_limit", night.limit_magnitude},
      {"field_count", night.fields.size()},
      {"analysed_count", night.count(FieldStatus::analysed)},
      {"failed_count", night.count(FieldStatus::failed)},
      {"needs_tycho_count", night.count(FieldStatus::needs_tycho)},
      {"fields", std::move(fields)},
  });
}

}  // namespace detail

namespace {

template <typename T>
std::string cell(const std::optional<T>& value) {
  if (!value) return {};
  if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else {
    return plain_number_text(*value);
  }
}

std::string compact_cell(const FieldOutcome& field, double CompactResult::*member) {
  return field.compact ? plain_number_text((*field.compact).*member) : std::string();
}

}  // namespace

WrittenFiles write_folder_outputs(const FolderAnalysis& analysis, const fs::path& output_dir,
                                  const std::vector<std::string>& formats, bool include_website,
                                  std::stop_token stop) {
  // One bundle: every file of the folder takes its place, or none does.
  return write_bundle(analysis.analysis.result, output_dir, formats, include_website,
                      analysis.analysis.compact, std::move(stop));
}

std::string_view field_status_name(FieldStatus status) {
  switch (status) {
    case FieldStatus::analysed:
      return "analysed";
    case FieldStatus::needs_tycho:
      return "needs_tycho";
    case FieldStatus::failed:
      break;
  }
  return "failed";
}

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
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> searchers;
    const std::size_t count = std::min(std::max<std::size_t>(jobs, 1), listed.size());
    for (std::size_t k = 0; k < count; ++k) {
      searchers.emplace_back([&] {
        for (std::size_t i = next.fetch_add(1); i < listed.size(); i = next.fetch_add(1)) search(i);
      });
    }
  }  // joined here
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

NightResult run_night(const NightRequest& request, const NightPlan& plan,
                      const NightProgressSink& progress, std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  NightResult night;
  night.root = plan.root;
  night.limit_magnitude = request.limit_magnitude;
  const fs::path& out = plan.output_dir;
  night.summary_dir = out.empty() ? night.root : out;
  const std::vector<NightField>& found = plan.fields;

  night.fields.resize(found.size());
  std::vector<bool> settled(found.size(), false);
  std::vector<std::size_t> parallel;
  std::vector<std::size_t> with_tycho;
  NightProgress state;
  state.total = found.size();
  for (std::size_t i = 0; i < found.size(); ++i) {
    FieldOutcome& outcome = night.fields[i];
    outcome.relative = found[i].relative;
    outcome.folder = found[i].folder;
    outcome.fits_count = found[i].fits_count;
    if (found[i].error) {
      outcome.error = found[i].error;
    } else if (found[i].has_csv) {
      parallel.push_back(i);
      continue;
    } else if (request.run_tycho) {
      with_tycho.push_back(i);
      continue;
    } else {
      outcome.status = FieldStatus::needs_tycho;
      outcome.error = "No Known Objects CSV was found, but " + std::to_string(found[i].fits_count) +
                      " FITS files are present. " + request.tycho_advice;
    }
    settled[i] = true;
    ++state.done;
    if (outcome.status == FieldStatus::failed) ++state.failed;
  }

  std::mutex mutex;
  const auto finish = [&](std::size_t i, FieldOutcome outcome) {
    std::lock_guard lock(mutex);
    if (outcome.status == FieldStatus::failed) ++state.failed;
    night.fields[i] = std::move(outcome);
    settled[i] = true;
    ++state.done;
    if (state.tycho_field == found[i].relative) state.tycho_field.reset();
    state.elapsed = std::chrono::steady_clock::now() - started;
    if (progress) progress(state);
  };
  // A Tycho run may take minutes: the front end says which field waits on it.
  const auto tycho_starts = [&](std::size_t i) {
    std::lock_guard lock(mutex);
    state.tycho_field = found[i].relative;
    state.elapsed = std::chrono::steady_clock::now() - started;
    if (progress) progress(state);
  };
  // ROOT's own field writes into OUT itself. The path, not its text: a
  // name that is not UTF-8 is shown with U+FFFD but kept as it is.
  const auto output_dir_of = [&](std::size_t i) {
    return out.empty()
               ? found[i].folder
               : (found[i].relative == "." ? out
                                           : out / found[i].folder.lexically_relative(night.root));
  };
  // Workers hand their fields' files over and go on with the next field;
  // the committer puts them on disk in groups and settles each field once
  // its files are in place.
  BatchCommitter committer;
  const auto analyse = [&](std::size_t i, bool run_tycho) {
    const NightField& field = found[i];
    FieldOutcome outcome;
    outcome.relative = field.relative;
    outcome.folder = field.folder;
    outcome.fits_count = field.fits_count;
    try {
      FolderRequest folder_request;
      folder_request.folder = field.folder;
      const fs::path output_dir = output_dir_of(i);
      folder_request.output_dir = output_dir;
      folder_request.limit_magnitude = request.limit_magnitude;
      folder_request.tycho = request.tycho;
      folder_request.stop = stop;
      const FolderAnalysis analysis = analyze_folder(
          folder_request, [run_tycho](const fs::path&, std::size_t) { return run_tycho; });
      const AnalysisResult& result = analysis.analysis.result;
      PreparedBundle bundle =
          prepare_bundle(result, output_dir, request.formats, request.include_website,
                         analysis.analysis.compact, stop);
      outcome.status = FieldStatus::analysed;
      outcome.source_file = result.source_file;
      outcome.total_objects = result.total_objects;
      outcome.skipped_objects = result.skipped_objects;
      outcome.range_count = result.range_count;
      outcome.compact = analysis.analysis.compact;
      committer.hand_over(std::move(bundle.batch),
                          [&finish, i, outcome](std::exception_ptr failure) mutable {
                            if (failure) outcome = failed_field(outcome, failure);
                            finish(i, std::move(outcome));
                          });
      return;
    } catch (const std::exception& error) {
      outcome.status = FieldStatus::failed;
      outcome.error = error.what();
    }
    finish(i, std::move(outcome));
  };

  if (progress) {
    std::lock_guard lock(mutex);
    progress(state);
  }
  // Every output folder is made before the first field's files are handed
  // over. A barrier writes each changed folder in place on some file systems
  // (ext4 without a journal), and a name looked up in a folder while it is
  // written waits for the disk: made later, each new folder would change OUT
  // under the barriers and stall the worker making it. The folders of fields
  // that end without results go again (below).
  std::vector<std::vector<fs::path>> made(found.size());
  if (!out.empty()) {
    std::error_code ignored;
    fs::create_directories(out, ignored);  // the summary's folder, kept in any case
    for (const auto* indices : {&parallel, &with_tycho}) {
      for (std::size_t i : *indices) made[i] = make_folders(output_dir_of(i));
    }
  }
  {
    std::atomic<std::size_t> next{0};
    // Once the fields left should take less than a barrier's gathering, the
    // committer stops gathering, so that the last barrier has little left to
    // put on disk after the workers are done.
    const auto workers_started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> finished{0};
    const auto hurry_near_the_end = [&] {
      const std::size_t done = finished.fetch_add(1) + 1;
      const std::size_t left = parallel.size() - done;
      // The time left, at the pace so far, below one gathering.
      const auto elapsed = std::chrono::steady_clock::now() - workers_started;
      if (elapsed * left < BatchCommitter::gather_time * done) committer.hurry();
    };
    std::vector<std::jthread> workers;
    const std::size_t count = std::min(std::max<std::size_t>(request.jobs, 1), parallel.size());
    for (std::size_t k = 0; k < count; ++k) {
      workers.emplace_back([&] {
        while (!stop.stop_requested()) {
          const std::size_t j = next.fetch_add(1);
          if (j >= parallel.size()) return;
          analyse(parallel[j], false);
          hurry_near_the_end();
        }
      });
    }
    // Tycho is a desktop program: its fields run one at a time, here, while
    // the workers go on with the others.
    for (std::size_t i : with_tycho) {
      if (stop.stop_requested()) break;
      tycho_starts(i);
      analyse(i, true);
    }
  }  // the workers are joined here
  committer.finish();

  for (std::size_t i = 0; i < found.size(); ++i) {
    if (settled[i]) continue;
    night.stopped = true;
    night.fields[i].status = FieldStatus::failed;
    night.fields[i].error = "Stopped before this field was analysed.";
  }
  // The folders made for fields without results go, deepest first across
  // all fields: a folder made on the way to two such fields (OUT/a for
  // OUT/a/x and OUT/a/y) is empty only once both are gone.
  std::vector<fs::path> unused;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (night.fields[i].status == FieldStatus::analysed) continue;
    unused.insert(unused.end(), made[i].begin(), made[i].end());
  }
  std::sort(unused.begin(), unused.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const fs::path& folder : unused) {
    std::error_code ignored;
    fs::remove(folder, ignored);  // an empty folder only: what another field wrote stays
  }
  night.generated_utc = utc_now_text();
  return night;
}

std::string night_json_text(const NightResult& night) {
  return json_text(detail::night_json(night, false)) + "\n";
}

std::string night_csv_text(const NightResult& night) {
  std::string text =
      _csv_record({"Folder", "Status", "Source_file", "Total_objects", "Skipped_objects",
                   "Range_count", "Motion_min", "Motion_max", "PA_min", "PA_max", "Error"});
  for (const auto& field : night.fields) {
    text += _csv_record({field.relative, std::string(field_status_name(field.status)),
                         cell(field.source_file), cell(field.total_objects),
                         cell(field.skipped_objects), cell(field.range_count),
                         compact_cell(field, &CompactResult::motion_min),
                         compact_cell(field, &CompactResult::motion_max),
                         compact_cell(field, &CompactResult::pa_min),
                         compact_cell(field, &CompactResult::pa_max), cell(field.error)});
  }
  return text;
}

WrittenFiles write_night_summary(const NightResult& night, bool include_website) {
  create_folders(night.summary_dir);
  // The summary files take their places together, after one barrier.
  FileBatch batch;
  WrittenFiles written;
  const std::string stem(NIGHT_STEM);
  const fs::path json_path = night.summary_dir / (stem + ".json");
  batch.add(json_path).write_text(night_json_text(night));
  written.emplace_back("json", json_path);
  const fs::path csv_path = night.summary_dir / (stem + ".csv");
  // Byte for byte: the CR LF record ends stay on every platform.
  batch.add(csv_path).write("\xEF\xBB\xBF" + night_csv_text(night));
  written.emplace_back("csv", csv_path);
  if (include_website) {
    const fs::path html_path = night.summary_dir / (stem + ".html");
    batch.add(html_path).write(night_html_text(night));
    written.emplace_back("html", html_path);
  }
  batch.commit();
  return written;
}

}  // namespace orbilane
