// The program's entry point.
#include <iostream>

#include "orbilane/command.hpp"
#include "process_arguments.hpp"

// Passes the arguments and standard streams to program_main and returns its status.
int main(int argc, char** argv) {
  return orbilane::program_main(orbilane::process_arguments(argc, argv), std::cout, std::cerr);
}
