// The window front end.
#pragma once

#include <string>
#include <vector>

namespace orbilane {

// Runs the window with the arguments after the program name and returns the
// process exit status.
int run_gui(const std::vector<std::string>& arguments);

// The window is built as a module that the program loads only when the
// window starts, so the console command never loads Tk, Tcl or X11. The
// module exports one C function under this name: it takes the arguments
// after the program name as UTF-8 strings and returns the exit status.
inline constexpr const char* GUI_MODULE_ENTRY = "orbilane_gui_main";
using GuiModuleEntry = int (*)(int count, const char* const* arguments);

}  // namespace orbilane
