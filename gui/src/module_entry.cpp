// The window module's one exported function, which the program looks up by
// name after loading the module (see GUI_MODULE_ENTRY).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbilane/gui.hpp"

#ifdef _WIN32
#define ORBILANE_GUI_EXPORT __declspec(dllexport)
#else
#define ORBILANE_GUI_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ORBILANE_GUI_EXPORT int orbilane_gui_main(int count, const char* const* arguments) {
  // Exceptions do not cross a C function between two separately linked
  // runtimes; whatever escapes the window ends here, as a failed start.
  try {
    return orbilane::run_gui(std::vector<std::string>(arguments, arguments + count));
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}

// The program finds this function by the name and type it expects.
static_assert(std::is_same_v<decltype(&orbilane_gui_main), orbilane::GuiModuleEntry>);
static_assert(std::string_view(orbilane::GUI_MODULE_ENTRY) == "orbilane_gui_main");
