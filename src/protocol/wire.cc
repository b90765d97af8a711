/*
 * Turns Json values into the ASCII text of built requests. WriteWire hands an empty string to
 * WriteValue, which recurses through objects and arrays and appends to that one string, leaving
 * text to WriteWireString and floats to WriteFloat. BigInteger and BigIntegerDigits share a
 * subtype tag, through which a whole number too large for 64 bits travels as a binary value and
 * comes out as bare digits.
 */
#include "protocol/wire.h"

#include <charconv>
#include <cmath>
#include <string>

#include "protocol/utf8.h"

namespace nivar {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Marks a binary value as the digits of a whole number beyond 64 bits.
constexpr std::uint64_t kBigIntegerSubtype = 0x4E49;  // "NI"

// A float leaves positional form at these decimal-point positions (the
// position of 1.0 is 1): 1e16 has position 17, 1e-05 position -4.
constexpr int kExponentFromPosition = 17;
constexpr int kExponentUpToPosition = -4;
// Shorter exponents are padded with a zero, as in 1e-05; 1e+300 stays as it is.
constexpr int kMinExponentDigits = 2;

void WriteFloat(double v, std::string& out) {
  if (!std::isfinite(v)) {
    // The reply reader refuses infinities, so a passed-through value is
    // never one; null is what a JSON writer can say instead.
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form: "-1.5e+300", "1e-05".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // For 12.5 the scientific form is "1.25e+01", so digits is "125", point is 2 and n is 3.
  const int point = exponent + 1;  // digits are 0.d1d2... times 10^point
  const int n = static_cast<int>(digits.size());
  if (point >= kExponentFromPosition || point <= kExponentUpToPosition) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const std::string exp_digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(exp_digits.size()) < kMinExponentDigits) out += '0';
    out += exp_digits;
  } else if (point <= 0) {
    // 0.0001 has digits "1" and point -3, which gives "0." then "000" then "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point < n) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else {
    // 100.0 has digits "1" and point 3, so two zeros follow, and the ".0" makes it read back as a
    // float. Zero has point 1 and becomes "0.0".
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  }
}

void AppendEscape(std::uint32_t unit, std::string& out) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

void WriteValue(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        WriteWireString(it.key(), out);
        out += ": ";
        WriteValue(it.value(), out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        WriteValue(e, out);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      WriteWireString(v.get_ref<const std::string&>(), out);
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      WriteFloat(v.get<double>(), out);
      break;
    case Json::value_t::binary:
      // The tag tells kept digits from other binary data. They go out without quotes, as a number.
      if (const auto digits = BigIntegerDigits(v)) {
        out += *digits;
        break;
      }
      out += v.dump();
      break;
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += v.dump();
      break;
  }
}

}  // namespace

void WriteWireString(std::string_view text, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    switch (c) {
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    std::int32_t cp = NextCodePoint(text, i);
    if (cp < 0) cp = 0xFFFD;
    if (cp > 0xFFFF) {
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      AppendEscape(0xD800 + (v >> 10), out);
      AppendEscape(0xDC00 + (v & 0x3FF), out);
    } else {
      AppendEscape(static_cast<std::uint32_t>(cp), out);
    }
  }
  out += '"';
}

// The digits are not checked here, and WriteWire emits them verbatim, so they must already form a
// valid JSON integer.
Json BigInteger(std::string_view digits) {
  return Json::binary(Json::binary_t::container_type(digits.begin(), digits.end()),
                      kBigIntegerSubtype);
}

std::optional<std::string_view> BigIntegerDigits(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bin = value.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kBigIntegerSubtype) return std::nullopt;
  // The view points into value's own bytes, so it is good only while value lives and is not
  // changed.
  return std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size());
}

std::string WriteWire(const Json& value) {
  std::string out;
  out.reserve(128);
  WriteValue(value, out);
  return out;
}

}  // namespace nivar
