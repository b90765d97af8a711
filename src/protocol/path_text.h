#pragma once
/// UTF-8 text and file-system paths, one into the other. Names the wizard
/// shows, writes or compares are UTF-8 everywhere; a path's own bytes are
/// UTF-8 on Linux (these are then the identity) and UTF-16 on Windows,
/// where building a path from a std::string, or asking one for string(),
/// would go through the C locale's code page instead. Every conversion
/// between the two goes through these, never through path(std::string) or
/// path::string().

#include <filesystem>
#include <string>
#include <string_view>

namespace nivar {

/// The path named by `utf8`. Bytes that are not UTF-8 stay as they are on
/// Linux; on Windows each becomes U+FFFD, never an exception.
std::filesystem::path PathOf(std::string_view utf8);

/// The UTF-8 text of `path`, for a message, a file or a comparison. On
/// Windows a lone surrogate in a name becomes U+FFFD.
std::string TextOf(const std::filesystem::path& path);

}  // namespace nivar
