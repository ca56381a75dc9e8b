// Cryptographic services through GNU Nettle, a small library that the
// dynamic loader sets up in a fraction of OpenSSL's time; random bytes
// straight from the kernel.
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"

namespace orbilane {

Sha256Digest sha256(std::string_view bytes) {
  static_assert(std::tuple_size_v<Sha256Digest> == SHA256_DIGEST_SIZE);
  Sha256Digest digest{};
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

void random_bytes(unsigned char* buffer, std::size_t count) {
#ifdef __linux__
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
  // getentropy gives at most 256 bytes a call.
  while (count > 0) {
    const std::size_t chunk = std::min<std::size_t>(count, 256);
    if (::getentropy(buffer, chunk) != 0) {
      throw FileSystemError("The system could not provide random bytes.");
    }
    buffer += chunk;
    count -= chunk;
  }
#endif
}

std::string base64(std::string_view bytes) {
  std::string encoded(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(encoded.data(), bytes.size(),
                    reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return encoded;
}

}  // namespace orbilane
