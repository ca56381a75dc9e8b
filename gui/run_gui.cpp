// The window front end's entry point.
#include "orbilane/gui.hpp"

#include <iostream>

namespace orbilane {

int run_gui(const std::vector<std::string>& /*arguments*/) {
  std::cerr << "The Orbilane window is not available in this build yet; "
               "run the console command with a folder instead.\n";
  return 1;
}

}  // namespace orbilane
