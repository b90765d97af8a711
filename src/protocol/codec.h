#pragma once
/// Byte codecs the gateway protocol needs: Base64 for file data and
/// checksums, SHA-256 for chunked uploads, MD5 for the profile's data-log
/// digest. The digests are the system's (OpenSSL's libcrypto on Linux, CNG on
/// Windows); callers never see either's types.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

using Bytes = std::vector<std::uint8_t>;

/// Standard alphabet, padded, no line breaks.
std::string Base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string Base64Encode(const Bytes& b) { return Base64Encode(b.data(), b.size()); }
inline std::string Base64Encode(std::string_view s) {
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

/// Strict decoder: standard alphabet, padding required, no white space.
/// Returns nullopt on anything else.
std::optional<Bytes> Base64Decode(std::string_view text);

std::array<std::uint8_t, 32> Sha256(const std::uint8_t* data, std::size_t size);
inline std::array<std::uint8_t, 32> Sha256(const Bytes& b) { return Sha256(b.data(), b.size()); }

std::array<std::uint8_t, 16> Md5(const std::uint8_t* data, std::size_t size);
inline std::array<std::uint8_t, 16> Md5(std::string_view s) {
  return Md5(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace nivar
