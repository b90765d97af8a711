#pragma once
/// Readers of single profile workbook cells under the rules the profile tools
/// have always applied: integers as typed, whole numbers from number or text
/// cells, the ".0" a spreadsheet adds to a whole number, the blanks trimmed
/// from a short name, and a Device setting found by its description.
/// Internal to src/profile: the profile compiler (profile_table.cc) reads its
/// cells through them, so each rule is written once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/workbook.h"

namespace nivar {

/// A cell as the compiler reads it: its text, or nullopt when it is missing
/// (or not text).
using CellText = std::optional<std::string_view>;

/// A decimal integer as typed: optional sign, digits, ASCII blanks around.
std::optional<std::int64_t> ReadInteger(std::string_view s);
std::optional<std::int64_t> ReadInteger(const CellText& s);

/// A whole-number Device value: a number cell cut toward zero, or a text cell
/// holding a decimal integer.
std::optional<std::int64_t> WholeNumber(const Cell& c);

/// A whole number read back from a spreadsheet may carry a ".0" (40001.0).
/// Only that trailing artifact goes: "10.05" or "1.00" is not an integer and
/// must not become 105 or 10 on the controller.
void StripWholeNumberTail(CellText& cell);

/// True for one or more ASCII digits and nothing else.
bool AllDigits(std::string_view s);

/// White space as the profile tools have always trimmed it: ASCII blanks,
/// the information separators, NEL, no-break and the Unicode spaces.
bool IsTrimmedSpace(std::int32_t cp);

/// The code points of UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::vector<std::int32_t>> CodePoints(std::string_view s);

/// The cell in quotes for an error text, or "missing".
std::string Quoted(const CellText& s);

/// The Value of the first Device row whose Description is exactly
/// `description`; nullptr when there is none (or either column is missing).
const Cell* DeviceValue(const Sheet& device, std::string_view description);

}  // namespace nivar
