// Pixel figures of the layout are written as at 96 dots per inch; these
// scale them to the screen, so that paddings, widths and offsets grow with
// the fonts (which Tk already scales, being in points).
#pragma once

#include <initializer_list>

#include "tk_interp.hpp"

namespace orbilane::gui {

inline constexpr double REFERENCE_DPI = 96.0;

// The screen's dots per inch over 96, read once per interpreter: the first
// call measures it (whole dots per inch, so a screen that reports 96.08
// keeps every figure) and keeps it in ::orbilane::scale beside the Tcl
// command `::orbilane::px N ...`, which scales each figure as below. Later
// calls return what was kept; Tk does not follow a move to another monitor.
double screen_scale(TkInterp& interp);

// `pixels` at 96 dpi on a screen of `scale`; unchanged at scale 1.
int scaled_pixels(double scale, int pixels);

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The main window's smallest size on a screen of `scale`.
WindowSize minimum_window_size(double scale);
// Its size when it opens: the layout's size scaled, but no larger than the
// screen less room for the desktop's panels (at 150 % a 1920 x 1080 laptop
// holds no 2040 x 1200 window), and never below the smallest size.
WindowSize opening_window_size(double scale, WindowSize screen);

// The same through the interpreter's scale.
int px(TkInterp& interp, int pixels);
// A padding list, each figure scaled.
TclObj px_list(TkInterp& interp, std::initializer_list<int> pixels);

}  // namespace orbilane::gui
