// SHA-256 and MD5 from OpenSSL's libcrypto.

#include <openssl/evp.h>

#include "protocol/codec.h"

namespace nivar {
namespace {

// `N` must equal the digest length of `md`, 32 for SHA-256 and 16 for MD5: EVP_Digest writes the
// full digest into `out` without being told its size.
template <std::size_t N>
std::array<std::uint8_t, N> Digest(const EVP_MD* md, const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  EVP_Digest(data, size, out.data(), &len, md, nullptr);
  return out;
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(const std::uint8_t* data, std::size_t size) {
  return Digest<32>(EVP_sha256(), data, size);
}

std::array<std::uint8_t, 16> Md5(const std::uint8_t* data, std::size_t size) {
  return Digest<16>(EVP_md5(), data, size);
}

}  // namespace nivar
