// Starting the window through its module, the same on every platform.
#include "gui_module.hpp"

#include <ostream>

#include "orbilane/errors.hpp"

namespace orbilane {

int run_gui_module(const std::vector<std::string>& arguments, std::ostream& err) {
  std::string failure;
  GuiModuleEntry entry = nullptr;
  try {
    entry = load_gui_module(gui_module_path(), failure);
  } catch (const Error& error) {
    failure = error.what();
  }
  if (entry == nullptr) {
    err << "error: " << failure << '\n';
    return 1;
  }
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  return entry(static_cast<int>(words.size()), words.data());
}

}  // namespace orbilane
