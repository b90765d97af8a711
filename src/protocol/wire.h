#pragma once
/// The exact text of command messages on the wire.
///
/// Commands without arguments go out as fixed texts without any space
/// (`{"cmd":19}`). Commands with arguments are "built requests": members in
/// insertion order, ", " and ": " as separators, plain ASCII with every other
/// character as a lower-case \u escape. The gateway parses both forms, but
/// captures and tests compare them byte for byte, so there is exactly one
/// writer for built requests and it lives here.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace nivar {

using Json = nlohmann::ordered_json;

/// Fixed requests, sent exactly as these texts.
inline constexpr std::string_view kCmd10 = R"({"cmd":10})";
inline constexpr std::string_view kCmd11 = R"({"cmd":11})";
inline constexpr std::string_view kCmd13 = R"({"cmd":13})";
inline constexpr std::string_view kCmd19 = R"({"cmd":19})";
inline constexpr std::string_view kCmd21 = R"({"cmd":21})";
inline constexpr std::string_view kCmd26 = R"({"cmd":26})";
inline constexpr std::string_view kCmd30 = R"({"cmd":30})";
inline constexpr std::string_view kCmd35 = R"({"cmd":35})";
inline constexpr std::string_view kCmd36 = R"({"cmd":36})";

/// Writes `value` in the built-request form. Text that is not valid UTF-8
/// (which no caller should hand in) is written as U+FFFD per bad byte rather
/// than passed through, so the output is always ASCII. A float is written as
/// the shortest decimal that reads back as the same value: positional with
/// ".0" when it is whole (100.0, 0.0001), with an exponent from 1e16 up and
/// below 1e-4 (1e+16, 1e-05, 1.5e+300).
std::string WriteWire(const Json& value);

/// A whole number beyond 64 bits, kept as the digits the gateway sent. Json
/// has no number type for it, so the reply reader stores the digits in a
/// tagged binary value and WriteWire writes them back unchanged: a value the
/// wizard passes through returns to the gateway as it came.
Json BigInteger(std::string_view digits);

/// The digits (with a leading '-' for a negative number) of a value made by
/// BigInteger; nullopt for any other value.
std::optional<std::string_view> BigIntegerDigits(const Json& value);

/// Appends the quoted, escaped form of `text` to `out`.
void WriteWireString(std::string_view text, std::string& out);

}  // namespace nivar
