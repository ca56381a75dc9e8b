// The window module on Windows: a DLL beside the program, loaded by its full
// path (never through the search path); Tcl's and Tk's DLLs lie beside it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <system_error>

#include "gui_module.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/executable_path.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane {

namespace {

std::string last_error_text() {
  return system_error_text(
      std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace

std::filesystem::path gui_module_path() {
  return (executable_path().parent_path() / ORBILANE_GUI_MODULE).lexically_normal();
}

GuiModuleEntry load_gui_module(const std::filesystem::path& module, std::string& failure) {
  // Never freed: Tk's exit handlers run from the module when the process ends.
  HMODULE handle = LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    failure = "cannot load the window module " + path_text(module) + ": " + last_error_text();
    return nullptr;
  }
  auto entry = reinterpret_cast<GuiModuleEntry>(
      reinterpret_cast<void*>(GetProcAddress(handle, GUI_MODULE_ENTRY)));
  if (entry == nullptr) {
    failure = "the window module " + path_text(module) + " lacks its entry " +
              std::string(GUI_MODULE_ENTRY) + ": " + last_error_text();
  }
  return entry;
}

}  // namespace orbilane
