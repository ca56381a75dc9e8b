// The program's entry point: the window without arguments or with
// "--gui-smoke-test", the console command otherwise.
#include <algorithm>
#include <iostream>

#include "orbilane/command.hpp"
#include "orbilane/gui.hpp"
#include "process_arguments.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = orbilane::process_arguments(argc, argv);
  const bool window = arguments.empty() || std::find(arguments.begin(), arguments.end(),
                                                     "--gui-smoke-test") != arguments.end();
  if (window) return orbilane::run_gui(arguments);
  return orbilane::command_main(arguments, std::cout, std::cerr);
}
