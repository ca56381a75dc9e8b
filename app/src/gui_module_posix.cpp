// The window module on Linux: a shared object under ../lib/orbilane from the
// program, both in the build tree and installed, opened with dlopen.
#include <dlfcn.h>

#include "gui_module.hpp"
#include "orbilane/executable_path.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane {

namespace {

// dlerror() starts with the file's name, which the message names already.
std::string loader_message(const std::filesystem::path& module) {
  const char* text = dlerror();
  std::string message = text ? text : "unknown error";
  const std::string prefix = module.string() + ": ";
  if (message.starts_with(prefix)) message.erase(0, prefix.size());
  return message;
}

}  // namespace

std::filesystem::path gui_module_path() {
  return (executable_path().parent_path() / ORBILANE_GUI_MODULE).lexically_normal();
}

GuiModuleEntry load_gui_module(const std::filesystem::path& module, std::string& failure) {
  // Never closed: Tk's exit handlers run from the module when the process ends.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    failure = "cannot load the window module " + path_text(module) + ": " + loader_message(module);
    return nullptr;
  }
  auto entry = reinterpret_cast<GuiModuleEntry>(dlsym(handle, GUI_MODULE_ENTRY));
  if (entry == nullptr) {
    failure = "the window module " + path_text(module) + " lacks its entry " + GUI_MODULE_ENTRY +
              ": " + loader_message(module);
  }
  return entry;
}

}  // namespace orbilane
