#pragma once
/// UTF-8 checks shared by the USB link (a reply that is not UTF-8 fails the
/// attempt) and the wire writer (which walks code points).

#include <cstdint>
#include <string_view>

namespace nivar {

/// Decodes one code point at s[i], advancing i. Returns -1 for an ill-formed
/// sequence (overlong forms, surrogates and values above U+10FFFF included)
/// and then advances i by one byte.
std::int32_t NextCodePoint(std::string_view s, std::size_t& i);

bool IsValidUtf8(std::string_view s);

}  // namespace nivar
