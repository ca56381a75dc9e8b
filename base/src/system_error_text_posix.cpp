// The system's description of an error code on POSIX systems.
#include "orbilane/errors.hpp"

namespace orbilane {

std::string system_error_text(std::error_code code) { return code.message(); }

}  // namespace orbilane
