// Cryptographic services through the system's BCrypt and Crypt32.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format off
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"

namespace orbilane {

namespace {

// Zero and the positive informational codes count as success; warnings and errors are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  // BCryptHash takes a ULONG length: longer inputs go through a hash object.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The chain stops at the first failure, so a handle that was not made stays null and the cleanup
  // below skips it.
  bool ok =
      succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // Empty input skips the loop and still gets its digest from the finish call.
  for (std::size_t offset = 0; ok && offset < bytes.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
    ok = succeeded(BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset)), chunk, 0));
    offset += chunk;
  }
  if (ok)
    ok = succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  // Both handles are released before the throw, the hash ahead of the provider it came from.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) throw FileSystemError("The SHA-256 digest could not be computed.");
  return digest;
}

void random_bytes(unsigned char* buffer, std::size_t count) {
  while (count > 0) {
    // At most 1 GiB a call, since a size_t count may not fit a ULONG.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    if (!succeeded(BCryptGenRandom(nullptr, buffer, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      throw FileSystemError("The system could not provide random bytes.");
    }
    buffer += chunk;
    count -= chunk;
  }
}

std::string base64(std::string_view bytes) {
  // Whole groups of three bytes per call keep the output free of padding
  // until the very end.
  constexpr std::size_t chunk = 3 * 64 * 1024;
  constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  std::string encoded;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  // Room for one full chunk, 196608 / 3 * 4 = 262144 characters, and the terminating null.
  std::string buffer(chunk / 3 * 4 + 1, '\0');
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
    DWORD length = static_cast<DWORD>(std::min(chunk, bytes.size() - offset));
    // Set afresh on each pass: the call takes the buffer's capacity here and leaves the length
    // written, without the null.
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data() + offset), length, flags,
                              buffer.data(), &size)) {
      throw FileSystemError("The Base64 text could not be made.");
    }
    encoded.append(buffer.data(), size);
  }
  return encoded;
}

}  // namespace orbilane
