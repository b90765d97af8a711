#pragma once
/// Uploading a compiled table to one controller through the gateway: command
/// 38, one chunk of at most 600 bytes per command, Base64 data, and in every
/// chunk the Base64 SHA-256 of the whole table so the gateway can check what
/// it put together. Chunks go strictly one at a time: the next is built only
/// after the gateway accepted the previous one.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile_table.h"
#include "protocol/codec.h"

namespace nivar {

/// Bytes per chunk.
inline constexpr std::size_t kMaxSection = 600;

inline constexpr std::string_view kDestProfile = "Profile";
inline constexpr std::string_view kDestLanguage = "Language";

/// What the user is told when an upload stops.
inline constexpr std::string_view kDeviceTimeoutMessage = "Device timeout";
inline constexpr std::string_view kMessageErrorMessage = "Message error from device";

/// Sends one command message and returns the reply text ("" when the gateway
/// did not answer in time). The wizard passes Link::WriteCmd; it may throw
/// when a network exchange fails outright.
using SendFunction = std::function<std::string(std::string_view message)>;

/// Chunks for a table of `size` bytes (0 for an empty table).
std::size_t ChunkCount(std::size_t size);

/// The last component of a path, split at both '/' and '\'.
std::string FileNameOf(std::string_view path);

/// Base64 of the table's SHA-256 digest.
std::string TableChecksum(const Bytes& table);

/// The built request for chunk `index` (from 1) of `table`.
std::string ChunkRequest(const Bytes& table, std::size_t index, std::string_view dest,
                         const std::string& name, int device_addr, const std::string& checksum);

/// Uploads `compiled` to the controller at position `device_addr` as `dest`.
/// Returns true when the gateway accepted every chunk. Returns false with
/// `*err` empty when there was nothing to send (dialog cancelled, or a compile
/// failure already reported), and false with kDeviceTimeoutMessage (no
/// readable reply, or the exchange failed) or kMessageErrorMessage ("response"
/// other than 0) when the upload stopped; nothing more is sent then. The
/// link's FatalError is not caught: it ends the application, not the upload.
bool LoadProfileSep(int device_addr, const std::optional<CompiledTable>& compiled,
                    std::string_view dest, const SendFunction& send, std::string* err);

}  // namespace nivar
