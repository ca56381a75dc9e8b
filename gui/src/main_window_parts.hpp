// What the files of the main window's controller share and nobody else
// needs: the records of a folder's analysis and the hand-over to the window
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "main_window.hpp"
#include "worker.hpp"

namespace orbilane::gui {

// What the worker finds in a folder: the analysis of its CSV or, without
// one, what the question about Tycho tells.
struct OrbilaneGUI::FolderWork {
  fs::path folder;
  std::optional<fs::path> source;
  std::optional<SourceAnalysis> analysis;
  std::size_t fits_count = 0;
  std::size_t tracking_count = 0;
  std::string reference_image_name;
  std::optional<std::pair<std::string, LimitsRow::Limits>> limits;
};

// An analysis under way, shared with its worker, which may outlive the window.
struct OrbilaneGUI::AnalysisRun {
  std::stop_source stop;
  ReadProgress progress;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::function<void()> then;  // after the outcome is shown, unless cancelled
};

// Hands a call to the window thread; a closed window drops it, and an error
// it raises goes to the event loop's report.
using WindowPost = std::function<void(std::function<void(OrbilaneGUI&)>)>;
WindowPost window_post(const std::weak_ptr<OrbilaneGUI*>& alive);

}  // namespace orbilane::gui
