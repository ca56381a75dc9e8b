// The program's entry point: the window without arguments or with
// "--gui-smoke-test", the console command otherwise. The window lives in a
// module loaded only then, so the console command never loads Tk.
#include <algorithm>
#include <iostream>

#include "gui_module.hpp"
#include "orbilane/command.hpp"
#include "process_arguments.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = orbilane::process_arguments(argc, argv);
  const bool window = arguments.empty() || std::find(arguments.begin(), arguments.end(),
                                                     "--gui-smoke-test") != arguments.end();
  if (window) return orbilane::run_gui_module(arguments, std::cerr);
  return orbilane::command_main(arguments, std::cout, std::cerr);
}
