#pragma once
/// The window icon: a 16x16 icon in the Windows icon format whose every
/// pixel is transparent, written once to a temporary file at start-up.

#include <string>

namespace nivar {

/// The icon's 1406 bytes: one 8-bit image with an all-black palette, all
/// pixels zero and a transparency mask of all ones.
std::string BlankIcon();

/// Writes BlankIcon() to a new file in the temporary folder and returns its
/// path (UTF-8); empty when the file could not be written. One file per
/// system: blank_icon_posix.cc (mkstemps), blank_icon_win32.cc (GetTempPathW,
/// a new file by CreateFileW).
std::string WriteBlankIconFile();

}  // namespace nivar
