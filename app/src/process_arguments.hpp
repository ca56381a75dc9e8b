// The process's arguments as UTF-8 text, whatever the platform hands over.
#pragma once

#include <string>
#include <vector>

namespace orbilane {

// The arguments after the program name. Also sets the console up for UTF-8
// output where the platform needs it.
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace orbilane
