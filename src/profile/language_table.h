#pragma once
/// The language table: the controller's texts in up to ten languages as fixed
/// 40-byte strings, compiled from the workbook's "Language" sheet by
/// `LoadMyProfile::LoadLanguage` (declared with the compiler in
/// profile_table.h).
///
/// Layout, in 16-bit little-endian words and 40-byte fields: 40, L, S; then
/// for each of the L languages its title and its S strings in row order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "profile/workbook.h"
#include "protocol/codec.h"

namespace nivar {

inline constexpr std::size_t LenString = 40;  // bytes per string
inline constexpr std::size_t MaxLang = 10;    // languages at most
inline constexpr std::size_t MaxVar = 250;    // strings per language at most

/// A title or cell as a 40-byte field: its UTF-8 bytes, zero-padded, or cut
/// after byte 40 (even inside a character, and with no terminating zero). A
/// missing or non-text cell gives 40 zero bytes.
std::array<std::uint8_t, LenString> CastString(const Cell& value);

/// The language table of a "Language" sheet read with its cells as stored
/// (a number stays a number, and CastString gives it 40 zero bytes). Fails
/// only when the sheet has no "Name" column.
bool CompileLanguageSheet(const Sheet& language, Bytes* table, std::string* err,
                          std::size_t* languages = nullptr, std::size_t* strings = nullptr);

}  // namespace nivar
