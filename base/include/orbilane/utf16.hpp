// UTF-8 text to and from the UTF-16 of the Windows API. Ill-formed input
// becomes U+FFFD, as the system's own conversion does.
#pragma once

#include <string>
#include <string_view>

namespace orbilane {

std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view utf16);

}  // namespace orbilane
