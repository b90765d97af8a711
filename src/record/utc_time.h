#pragma once
/// Times in what the wizard writes down (backup and report folder names,
/// manifests, reports) are UTC, so that a folder made on site and read at the
/// desk says the same.

#include <ctime>
#include <string>

namespace nivar {

/// "2026-12-15T19:14:44Z".
inline constexpr const char* kUtcText = "%Y-%m-%dT%H:%M:%SZ";
/// "20261215T191444Z", for a file name.
inline constexpr const char* kUtcCompact = "%Y%m%dT%H%M%SZ";
/// For a sentence the installer reads: "2026-12-15 19:14:44 UTC".
inline constexpr const char* kUtcReadable = "%Y-%m-%d %H:%M:%S UTC";

/// `t` written with a strftime `format` in UTC.
std::string FormatUtc(std::time_t t, const char* format = kUtcText);

}  // namespace nivar
