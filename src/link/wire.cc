/*
 * Serialises a JSON value as one line of printable ASCII, with a space after each comma and colon.
 * WriteWire supplies the buffer, WriteValue walks the value recursively and appends to it, and
 * WriteWireString quotes object keys as well as string values, so both follow the same escaping
 * rules.
 */
#include "link/wire.h"

#include "link/utf8.h"

namespace nivar {

namespace {

constexpr char kHex[] = "0123456789abcdef";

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
    // Separate from the signed case so that values above the int64 maximum keep their digits.
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      // Only passed-through values can be floats or null; the library's own
      // form (shortest round trip) is what the gateway sent us.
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
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    std::int32_t cp = NextCodePoint(text, i);
    if (cp < 0) cp = 0xFFFD;
    if (cp > 0xFFFF) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves v = 0xF600, whose top bits give
      // d83d and low ten bits de00.
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      AppendEscape(0xD800 + (v >> 10), out);
      AppendEscape(0xDC00 + (v & 0x3FF), out);
    } else {
      AppendEscape(static_cast<std::uint32_t>(cp), out);
    }
  }
  out += '"';
}

std::string WriteWire(const Json& value) {
  std::string out;
  out.reserve(128);
  WriteValue(value, out);
  return out;
}

}  // namespace nivar
