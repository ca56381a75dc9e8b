// The row above the table that answers "which limits do I search with?":
// the compact analysis of the loaded file down to a magnitude the user picks.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "tk_interp.hpp"

namespace orbilane::gui {

// "motion 0.49–1.25, PA 349.0–7.0 (crosses 0 deg)": an end above 360 is
// shown reduced, as the table's labels show a crossing.
std::string limits_text(const CompactResult& limits);

// The four limits as plain number text, separated by tabs, unreduced.
std::string limits_clipboard_text(const CompactResult& limits);

class LimitsRow {
 public:
  // Builds the row as `frame`; the caller places it.
  LimitsRow(TkInterp& interp, std::string frame);
  ~LimitsRow();
  LimitsRow(const LimitsRow&) = delete;
  LimitsRow& operator=(const LimitsRow&) = delete;

  // The limits of `rows` down to the magnitude in `magnitude` (the spin
  // box's text), or why there are none. Needs no window: a worker can find
  // them beside the analysis.
  struct Limits {
    std::optional<CompactResult> limits;
    std::string error;
  };
  static Limits limits_for(const KnownObjectRows& rows, const std::string& magnitude);

  // Keeps the usable rows of the file just loaded and shows its limits;
  // `found` are those for the spin box's text `magnitude`, used while the
  // spin box still shows it.
  void load(KnownObjectRows rows);
  void load(KnownObjectRows rows, const std::string& magnitude, Limits found);
  // Shows the limits for the magnitude in the spin box.
  void update();
  void copy();

  std::string frame;
  std::string spinbox;
  std::string copy_button;
  TkVar magnitude_var;
  TkVar text_var;
  std::optional<CompactResult> limits;
  // Called after every update(), the limits just shown in `limits`.
  std::function<void()> on_update;

 private:
  void show(const std::string& text, bool can_copy);
  void show(Limits found);

  TkInterp& interp_;
  std::optional<KnownObjectRows> rows_;
  std::vector<CommandRegistration> commands_;
};

}  // namespace orbilane::gui
