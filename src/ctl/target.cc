/*
 * Sorts a command-line word into one of three kinds of target by its form alone, without opening a
 * device or a connection.
 */
#include "ctl/target.h"

#include <charconv>

namespace nivar::ctl {

namespace {

// A decimal number without sign or leading junk, at most `max`.
bool Number(std::string_view digits, unsigned max, unsigned* out) {
  // Five digits are enough for 65535 and too few to overflow `value`.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check rejects trailing characters: "80x" parses as 80 but stops before the x.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > max) return false;
  *out = value;
  return true;
}

bool IsAddress(std::string_view word) {
  std::string_view host = word;
  if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
    unsigned port = 0;
    if (!Number(word.substr(colon + 1), 65535, &port) || port == 0) return false;
    host = word.substr(0, colon);
  }
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = host.find('.');
    // Parts 0 to 2 must be followed by a dot and part 3 must not: "1.2.3" fails at part 2,
    // "1.2.3.4.5" at part 3.
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    unsigned value = 0;
    if (!Number(host.substr(0, dot), 255, &value)) return false;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return true;
}

}  // namespace

std::optional<Target> ParseTarget(std::string_view word, std::string* err) {
  if (word == "usb") return Target{Target::Kind::kUsb, "usb"};
  if (word.starts_with("/")) return Target{Target::Kind::kDevice, std::string(word)};
  if (IsAddress(word)) return Target{Target::Kind::kAddress, std::string(word)};
  *err = "\"" + std::string(word) +
         "\" is not a target: give usb, a serial device path or an address a.b.c.d[:port]";
  return std::nullopt;
}

}  // namespace nivar::ctl
