/*
 * Turns a workbook cell's text into its numeric code by exact search of a table; mask texts
 * outside kMasks are computed from their bit number.
 */
#include "profile/profile_codes.h"

#include <charconv>

namespace nivar {

std::optional<int> LookUp(std::span<const TextCode> table, std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  for (const auto& c : table) {
    // The first match wins, so a text listed twice would yield the earlier code.
    if (c.text == *text) return c.code;
  }
  return std::nullopt;
}

std::optional<MaskCode> LookUpMask(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  for (const auto& m : kMasks) {
    if (m.text == *text) return m;
  }
  constexpr std::string_view kBitPrefix = "Bit ";
  if (!text->starts_with(kBitPrefix)) return std::nullopt;
  const std::string_view digits = text->substr(kBitPrefix.size());
  int bit = -1;
  // For "Bit 3x" the parse succeeds but stops at the x, so only comparing `end` rejects it; a bare
  // "Bit " fails through `ec`.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bit);
  // Exactly "Bit 0" to "Bit 15": no sign, no leading zero, nothing after.
  if (ec != std::errc() || end != digits.data() + digits.size() || bit < 0 || bit >= kBitCount ||
      (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  // "Bit 3" gives maskbits 12 + 3 = 15. The text stays empty because fillrow reads only maskbits
  // and nivartype.
  return MaskCode{{}, kFirstBitMask + bit, kBitType};
}

}  // namespace nivar
