// The few cryptographic services the program needs: GNU Nettle and the
// kernel on Linux, the system's BCrypt and Crypt32 on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orbilane {

using Sha256Digest = std::array<unsigned char, 32>;

// The SHA-256 digest of the bytes. FileSystemError when the library fails.
Sha256Digest sha256(std::string_view bytes);

// Fills the buffer from the system's cryptographic random source.
// FileSystemError when the source fails.
void random_bytes(unsigned char* buffer, std::size_t count);

// Standard Base64 (RFC 4648, with padding, no line breaks).
std::string base64(std::string_view bytes);

}  // namespace orbilane
