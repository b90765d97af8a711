// SHA-256 and MD5 from Windows' own cryptography (CNG, bcrypt.dll).

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "protocol/codec.h"

namespace nivar {
namespace {

/// One algorithm provider per algorithm, opened on first use and kept for
/// the process: a provider is the costly part, and CNG lets many threads
/// make hashes from one at once.
class Provider {
 public:
  explicit Provider(const wchar_t* algorithm) : name_(algorithm) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0)))
      handle_ = nullptr;
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  ~Provider() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }

  /// The digest of `data` into `out` (`out_size` bytes, the algorithm's
  /// length). Throws when the system refuses: a digest of zeros would pass
  /// for a real one.
  void Digest(const std::uint8_t* data, std::size_t size, std::uint8_t* out, ULONG out_size) const {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok =
        handle_ && BCRYPT_SUCCESS(BCryptCreateHash(handle_, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes a ULONG: more than 4 GiB goes in parts.
    constexpr std::size_t kPart = std::numeric_limits<ULONG>::max();
    for (std::size_t done = 0; ok && done < size; done += kPart) {
      const ULONG part = static_cast<ULONG>(std::min(kPart, size - done));
      ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data + done), part, 0));
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, out, out_size, 0));
    if (hash) BCryptDestroyHash(hash);
    if (!ok) throw std::runtime_error("Windows cannot compute a digest (" + Name() + ")");
  }

 private:
  std::string Name() const { return std::string(name_, name_ + wcslen(name_)); }

  const wchar_t* name_;
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

std::array<std::uint8_t, 32> Sha256(const std::uint8_t* data, std::size_t size) {
  static const Provider provider(BCRYPT_SHA256_ALGORITHM);
  std::array<std::uint8_t, 32> out{};
  provider.Digest(data, size, out.data(), static_cast<ULONG>(out.size()));
  return out;
}

std::array<std::uint8_t, 16> Md5(const std::uint8_t* data, std::size_t size) {
  static const Provider provider(BCRYPT_MD5_ALGORITHM);
  std::array<std::uint8_t, 16> out{};
  provider.Digest(data, size, out.data(), static_cast<ULONG>(out.size()));
  return out;
}

}  // namespace nivar
