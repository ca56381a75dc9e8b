// POSIX hands over the arguments as the bytes typed: UTF-8 on any sane system.
#include "process_arguments.hpp"

namespace orbilane {

std::vector<std::string> process_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace orbilane
