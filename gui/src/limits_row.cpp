// The search limits row.
#include "limits_row.hpp"

#include <charconv>
#include <cmath>

#include "keyboard.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/number_text.hpp"
#include "scaling.hpp"

namespace orbilane::gui {

namespace {

// Shows the search limits for the magnitude in a spin box and keeps them in step with its text. A
// write trace on the spin box's variable calls update(), which works the limits out from the rows
// kept by load(); load() can also take limits found beforehand. Both ways end in show(), which
// sets the label and the Copy button and then calls on_update. The member `limits` holds what is
// shown, and copy() reads it.
constexpr const char* NO_RESULT = "No result yet.";
// A trace appends the variable's name, index and operation to its command; the lambda's args takes
// them up, so _update_limits is called without arguments.
constexpr const char* TRACE =
    "trace add variable ::orbilane::limit_magnitude write {apply {args "
    "::orbilane::_update_limits}}";
// Tcl removes a trace only if operation and command match those it was added with, so change this
// together with TRACE.
constexpr const char* UNTRACE =
    "trace remove variable ::orbilane::limit_magnitude write "
    "{apply {args ::orbilane::_update_limits}}";

// The spin box text as a magnitude; nothing for text that is no number.
std::optional<double> magnitude_of(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  std::size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  double value = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  // from_chars takes a minus sign but no plus, so "+18.5" needs its sign skipped.
  if (*first == '+') ++first;
  auto [stop, error] = std::from_chars(first, last, value);
  // Text left over after the number counts as no number: "18,5" stops at the comma.
  if (error != std::errc() || stop != last) return std::nullopt;
  return value;
}

}  // namespace

std::string limits_text(const CompactResult& limits) {
  // A pa_max of 367 is shown as 7 with the note; exactly 360 stays 360 without it.
  bool crosses = limits.pa_max > 360.0;
  std::string text = "motion " + plain_number_text(limits.motion_min) + "\u2013" +
                     plain_number_text(limits.motion_max) + ", PA " +
                     plain_number_text(limits.pa_min) + "\u2013" +
                     plain_number_text(crosses ? limits.pa_max - 360.0 : limits.pa_max);
  if (crosses) text += " (crosses 0 deg)";
  return text;
}

std::string limits_clipboard_text(const CompactResult& limits) {
  return plain_number_text(limits.motion_min) + "\t" + plain_number_text(limits.motion_max) + "\t" +
         plain_number_text(limits.pa_min) + "\t" + plain_number_text(limits.pa_max);
}

LimitsRow::LimitsRow(TkInterp& interp, std::string frame_path)
    : frame(std::move(frame_path)),
      spinbox(frame + ".magnitude"),
      copy_button(frame + ".copy"),
      magnitude_var(interp, "::orbilane::limit_magnitude",
                    plain_number_text(DEFAULT_LIMIT_MAGNITUDE)),
      text_var(interp, "::orbilane::limits_text", NO_RESULT),
      interp_(interp) {
  commands_.push_back(
      interp_.create_command("::orbilane::_update_limits", [this](CommandArgs) { update(); }));
  commands_.push_back(
      interp_.create_command("::orbilane::_copy_limits", [this](CommandArgs) { copy(); }));
  interp_.call({"ttk::frame", frame});
  interp_.call({"ttk::label", frame + ".label", "-text", "Search limits down to magnitude"});
  interp_.call({"ttk::spinbox", spinbox, "-from", -30.0, "-to", 40.0, "-increment", 0.1, "-format",
                "%.1f", "-width", 6, "-textvariable", magnitude_var.name()});
  interp_.call({"ttk::label", frame + ".colon", "-text", ":"});
  interp_.call({"ttk::label", frame + ".limits", "-textvariable", text_var.name(), "-wraplength",
                px(interp_, 560)});
  interp_.call({"ttk::button", copy_button, "-text", "Copy limits", "-command",
                "::orbilane::_copy_limits", "-state", "disabled"});
  bind_press_keys(interp_, copy_button);
  interp_.call({"pack", frame + ".label", "-side", "left"});
  interp_.call({"pack", spinbox, "-side", "left", "-padx", px_list(interp_, {6, 0})});
  interp_.call({"pack", frame + ".colon", "-side", "left"});
  interp_.call({"pack", frame + ".limits", "-side", "left", "-padx", px_list(interp_, {4, 12})});
  interp_.call({"pack", copy_button, "-side", "left"});
  // Every change of the text, by arrows or typing, shows the new limits.
  interp_.eval_script(TRACE);
}

LimitsRow::~LimitsRow() {
  // The trace would call a command that goes away with this row.
  try {
    // The members still exist while this body runs, so the trace goes before its command does. An
    // exception leaving a destructor would end the program, hence the catch.
    interp_.eval_script(UNTRACE);
  } catch (const TclError&) {
  }
}

LimitsRow::Limits LimitsRow::limits_for(const KnownObjectRows& rows, const std::string& magnitude) {
  try {
    // Text that is no number goes on as NaN, leaving the verdict to analyze_limiting_magnitude.
    // Its InvalidInputError becomes the text shown in place of limits.
    return {analyze_limiting_magnitude(rows, magnitude_of(magnitude).value_or(std::nan(""))), {}};
  } catch (const InvalidInputError& error) {
    return {std::nullopt, error.what()};
  }
}

void LimitsRow::load(KnownObjectRows rows) {
  rows_ = std::move(rows);
  update();
}

void LimitsRow::load(KnownObjectRows rows, const std::string& magnitude, Limits found) {
  rows_ = std::move(rows);
  // The text may have changed since `found` was worked out. The comparison is exact, so "18"
  // against "18.0" also works the limits out anew, from the rows just stored.
  if (magnitude_var.get() != magnitude) {
    update();
    return;
  }
  show(std::move(found));
}

void LimitsRow::update() {
  // Cleared first, so that copy() finds no limits of an earlier file or magnitude.
  limits.reset();
  if (!rows_) {
    show(NO_RESULT, false);
    return;
  }
  show(limits_for(*rows_, magnitude_var.get()));
}

void LimitsRow::show(Limits found) {
  limits = found.limits;
  if (limits) {
    show(limits_text(*limits), true);
  } else {
    show(found.error, false);
  }
}

void LimitsRow::show(const std::string& text, bool can_copy) {
  text_var.set(text);
  interp_.call({copy_button, "configure", "-state", can_copy ? "normal" : "disabled"});
  // Comes last, so the callee finds label, button and `limits` in agreement.
  if (on_update) on_update();
}

void LimitsRow::copy() {
  if (!limits) return;
  interp_.call({"clipboard", "clear"});
  // Append adds to what the clipboard holds, hence the clear before it. The -- keeps a text that
  // starts with a minus sign from being read as an option.
  interp_.call({"clipboard", "append", "--", limits_clipboard_text(*limits)});
}

}  // namespace orbilane::gui
