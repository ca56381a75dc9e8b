#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orbilane/crypto.hpp"

namespace orbilane {
namespace {

std::string hex(const Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

// Published SHA-256 values (FIPS 180-2 examples); the same on every platform.
TEST(Sha256, MatchesPublishedDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\0\xff\r\n", 4),
       "e9489f37fb3051e9efa1dc916004d7274e7b63975e3209708947267f2393a9be"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

// RFC 4648 test vectors, plus bytes that need every part of the alphabet
// and an input longer than one internal chunk.
TEST(Base64, EncodesLikeTheStandard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(base64(input), expected) << input;

  // 200000 bytes: more than one chunk, and a length that is no multiple of 3.
  std::string long_input(200000, '\0');
  for (std::size_t i = 0; i < long_input.size(); ++i) long_input[i] = static_cast<char>(i * 7);
  const std::string encoded = base64(long_input);
  ASSERT_EQ(encoded.size(), (long_input.size() + 2) / 3 * 4);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(encoded.substr(encoded.size() - 4), base64(long_input.substr(long_input.size() - 2)));
  EXPECT_EQ(encoded.substr(0, 8), base64(long_input.substr(0, 6)));
}

TEST(RandomBytes, FillsTheWholeBufferDifferentlyEachTime) {
  std::vector<unsigned char> first(64, 0), second(64, 0);
  random_bytes(first.data(), first.size());
  random_bytes(second.data(), second.size());
  EXPECT_NE(first, second);
  // 64 zero bytes from a working source are practically impossible.
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](unsigned char b) { return b != 0; }));
}

}  // namespace
}  // namespace orbilane
