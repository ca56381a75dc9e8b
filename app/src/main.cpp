// The program's entry point. The console program (orbilane, OrbilaneCLI.exe)
// opens the window without arguments or with "--gui-smoke-test" and runs the
// console command otherwise. The window program (Orbilane.exe) always opens
// the window: a folder dropped on it or given by "Open with" is its first
// argument, and the window opens on that folder and analyses it. The window
// lives in a module loaded only then, so the console command never loads Tk.
#include <algorithm>
#include <iostream>

#include "gui_module.hpp"
#include "orbilane/command.hpp"
#include "process_arguments.hpp"

namespace {

#ifdef ORBILANE_WINDOW_PROGRAM
constexpr bool WINDOW_PROGRAM = true;
#else
constexpr bool WINDOW_PROGRAM = false;
#endif

// The window program's arguments as the window takes them: a first argument
// that is no option is the folder to analyse at start.
std::vector<std::string> window_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().starts_with("-")) return arguments;
  std::vector<std::string> window = {"--folder", arguments.front(), "--analyze"};
  window.insert(window.end(), arguments.begin() + 1, arguments.end());
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = orbilane::process_arguments(argc, argv);
  if (WINDOW_PROGRAM) return orbilane::run_gui_module(window_arguments(arguments), std::cerr);
  const bool window = arguments.empty() || std::find(arguments.begin(), arguments.end(),
                                                     "--gui-smoke-test") != arguments.end();
  if (window) return orbilane::run_gui_module(arguments, std::cerr);
  return orbilane::command_main(arguments, std::cout, std::cerr);
}
