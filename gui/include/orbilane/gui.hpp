// The window front end.
#pragma once

#include <string>
#include <vector>

namespace orbilane {

// Runs the window with the arguments after the program name and returns the
// process exit status.
int run_gui(const std::vector<std::string>& arguments);

}  // namespace orbilane
