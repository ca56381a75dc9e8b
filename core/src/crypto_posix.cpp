// Cryptographic services through OpenSSL; random bytes on Linux from the
// kernel.
#include <openssl/evp.h>
#include <openssl/rand.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"

namespace orbilane {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw FileSystemError("The SHA-256 digest could not be computed.");
  }
  return digest;
}

void random_bytes(unsigned char* buffer, std::size_t count) {
#ifdef __linux__
  // Straight from the kernel: the library's generator would first seed
  // itself, which costs more than the few bytes a run needs.
  while (count > 0) {
    const ssize_t got = ::getrandom(buffer, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("The system could not provide random bytes.");
    }
    buffer += got;
    count -= static_cast<std::size_t>(got);
  }
#else
  while (count > 0) {
    int chunk = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
    if (RAND_bytes(buffer, chunk) != 1) {
      throw FileSystemError("The system could not provide random bytes.");
    }
    buffer += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
#endif
}

std::string base64(std::string_view bytes) {
  // Whole groups of three bytes per call keep the output free of padding
  // until the very end.
  constexpr std::size_t chunk = 3 * 64 * 1024;
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  std::string buffer(chunk / 3 * 4 + 1, '\0');
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
    std::size_t length = std::min(chunk, bytes.size() - offset);
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                                  static_cast<int>(length));
    encoded.append(buffer.data(), static_cast<std::size_t>(written));
  }
  return encoded;
}

}  // namespace orbilane
