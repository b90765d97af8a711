#pragma once
/// Whole decimal numbers typed by the installer into the pages' entries and
/// read from their option menus and labels. Read the same under any locale:
/// only ASCII digits are digits and only ASCII white space is a blank.

#include <cstdint>
#include <optional>
#include <string_view>

namespace nivar {

/// A run of decimal digits and nothing else ("0042" is 42). nullopt for
/// empty text, any other character, or a value beyond 64 bits.
std::optional<std::uint64_t> ParseDigits(std::string_view text);

/// A whole decimal number: optional sign and digits, ASCII white space
/// around it ignored. Anything else (fractions, hex, a blank between sign and
/// digits, empty text, a number beyond the signed 64-bit range, -2^63
/// included in it) is no number.
std::optional<std::int64_t> ParseWhole(std::string_view text);

}  // namespace nivar
