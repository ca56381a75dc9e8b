/*
 * Turns layout figures into pixels for the actual screen. The functions that take an interpreter
 * get their factor from screen_scale, which measures once and then reads a Tcl variable, while the
 * window sizes use a factor given by the caller. Both ways round through scaled_pixels.
 */
#include "scaling.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tcl/px_command.hpp"

namespace orbilane::gui {

namespace {

constexpr const char* SCALE_VAR = "::orbilane::scale";

}  // namespace

double screen_scale(TkInterp& interp) {
  if (interp.call({"info", "exists", SCALE_VAR}).text() == "1") {
    return real_arg(interp, interp.get_var(SCALE_VAR).get());
  }
  double dpi = real_arg(interp, interp.call({"winfo", "fpixels", ".", "1i"}).get());
  // A screen reporting 144.2 gives 144 / 96 = 1.5.
  double scale = std::max(1.0, std::round(dpi)) / REFERENCE_DPI;
  // The namespace must exist before a variable can be set in it.
  interp.eval_script("namespace eval ::orbilane {}");
  interp.set_var(SCALE_VAR, TclObj(scale));
  // ::orbilane::px: Tcl's round() gives halves away from zero, as
  // std::lround does below.
  interp.eval_script(tcl::px_command);
  return scale;
}

// At scale 1.25, 14 becomes 17.5 and rounds to 18.
int scaled_pixels(double scale, int pixels) {
  if (scale == 1.0) return pixels;
  return static_cast<int>(std::lround(pixels * scale));
}

WindowSize minimum_window_size(double scale) {
  return {scaled_pixels(scale, 1040), scaled_pixels(scale, 620)};
}

WindowSize opening_window_size(double scale, WindowSize screen) {
  const WindowSize minimum = minimum_window_size(scale);
  // The smallest size is applied last and so wins over the room. At scale 1.5 on 1920 x 1080, the
  // width is min(2040, 1860) = 1860 and the height min(1200, 960) = 960.
  const auto fit = [](int wanted, int room, int smallest) {
    return std::max(smallest, std::min(wanted, room));
  };
  return {fit(scaled_pixels(scale, 1360), screen.width - scaled_pixels(scale, 40), minimum.width),
          fit(scaled_pixels(scale, 800), screen.height - scaled_pixels(scale, 80), minimum.height)};
}

int px(TkInterp& interp, int pixels) { return scaled_pixels(screen_scale(interp), pixels); }

TclObj px_list(TkInterp& interp, std::initializer_list<int> pixels) {
  double scale = screen_scale(interp);
  std::vector<TclObj> scaled;
  for (int figure : pixels) scaled.emplace_back(scaled_pixels(scale, figure));
  return TclObj::list(scaled);
}

}  // namespace orbilane::gui
