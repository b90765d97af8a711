// Base64 both ways and the two digests, against published known answers:
// the digests come from a different library on each system (libcrypto,
// Windows' CNG), and these must agree byte for byte.

#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace nivar {
namespace {

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& digest) {
  std::string out;
  char two[3];
  for (const std::uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Digest, KnownAnswers) {
  // 1 MiB of 0..255 repeated: past every internal block and buffer size,
  // so a digest fed in parts is checked too.
  std::string mebibyte;
  for (int i = 0; i < (1 << 20); ++i) mebibyte += static_cast<char>(i & 0xFF);
  struct Case {
    const char* name;
    std::string input;
    const char* sha256;
    const char* md5;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "900150983cd24fb0d6963f7d28e17f72"},
      {"a million a's", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "7707d6ae4e027c70eea2a935c2296f21"},
      {"1 MiB of every byte", mebibyte,
       "fbbab289f7f94b25736c58be46a994c441fd02552cc6022352e3d86d2fab7c83",
       "c35cc7d8d91728a0cb052831bc4ef372"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Sha256(BytesOf(c.input))), c.sha256);
    EXPECT_EQ(Hex(Md5(c.input)), c.md5);
  }
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(std::string_view(plain)), encoded);
    EXPECT_EQ(Base64Decode(encoded), BytesOf(plain)) << encoded;
  }
  const Bytes every = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  EXPECT_EQ(Base64Decode(Base64Encode(every)), every);
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
  for (const char* bad :
       {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm9-", "Zm=v", "====", "Zg=a"})
    EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace nivar
