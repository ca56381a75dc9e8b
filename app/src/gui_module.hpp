// Starting the window: the program loads the window module on demand and
// hands it the arguments.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "orbilane/gui.hpp"

namespace orbilane {

// The window module's file, from the program's own place.
std::filesystem::path gui_module_path();

// Loads the module and finds its entry; on failure returns null and sets
// `failure` to what went wrong, naming the file and the loader's message.
GuiModuleEntry load_gui_module(const std::filesystem::path& module, std::string& failure);

// Loads the window module and runs the window with the arguments after the
// program name; returns the exit status. A module that is missing or cannot
// be loaded is one error line on `err` and status 1, as when the window
// cannot start.
int run_gui_module(const std::vector<std::string>& arguments, std::ostream& err);

}  // namespace orbilane
