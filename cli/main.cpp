// The program's entry point.
#include <iostream>
#include <string>
#include <vector>

#include "orbilane/command.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return orbilane::program_main(arguments, std::cout, std::cerr);
}
