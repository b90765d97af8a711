#pragma once
/// Names from the gateway (a plant name, a serial code) made safe as one
/// component of a file name.

#include <cstddef>
#include <string>
#include <string_view>

namespace nivar {

/// `text` as one file-name component on any common file system: every byte
/// that is not a letter, digit, '-', '_' or '.' (and every non-ASCII
/// character) becomes '_', runs of '_' collapse, no leading '.', '-' or '_'
/// and no trailing '.' or '_' (Windows drops trailing dots), at
/// most `max_bytes` bytes, never empty ("unnamed"), never "." or "..".
std::string SafeName(std::string_view text, std::size_t max_bytes = 48);

}  // namespace nivar
