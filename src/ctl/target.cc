/*
 * Sorts a target word into usb, a serial device or an IPv4 address, and orders such words for a
 * list. ParseTarget tries the forms in that order and keeps the word as given. Number checks the
 * digits of address parts, ports and COM ports alike; the ordering splits a word into numbers only
 * after IsAddress accepts it.
 */
#include "ctl/target.h"

#include <array>
#include <cctype>
#include <charconv>

namespace nivar::ctl {

namespace {

// A decimal number without sign or leading junk, at most `max`.
bool Number(std::string_view digits, unsigned max, unsigned* out) {
  // Five digits are enough for 65535 and cannot overflow the value. Leading zeros pass: "010"
  // reads as 10.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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
    // The first three parts need a dot after them and the fourth must have none: "1.2.3" fails at
    // its third part, "1.2.3.4.5" at its fourth.
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    unsigned value = 0;
    if (!Number(host.substr(0, dot), 255, &value)) return false;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return true;
}

// The numbers of "a.b.c.d[:port]" (port 0 when none); nullopt for anything
// else.
std::optional<std::array<unsigned, 5>> AddressNumbers(std::string_view word) {
  if (!IsAddress(word)) return std::nullopt;
  std::array<unsigned, 5> numbers{};
  std::size_t at = 0;
  for (unsigned& n : numbers) {
    if (at > word.size()) break;
    const std::size_t end = word.find_first_of(".:", at);
    Number(word.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at),
           65535, &n);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return numbers;
}

}  // namespace

bool WhereLess(std::string_view a, std::string_view b) {
  const auto na = AddressNumbers(a), nb = AddressNumbers(b);
  if (na && nb) return *na < *nb;
  // Just one of the two is an address here; `a` comes first when that one is `b`.
  if (na || nb) return nb.has_value();  // devices before addresses
  return a < b;
}

bool IsComPortName(std::string_view word) {
  if (word.starts_with("\\\\.\\")) word.remove_prefix(4);
  // At least one character must follow the three letters, so digits[0] below exists.
  if (word.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != "COM"[i]) return false;
  }
  const std::string_view digits = word.substr(3);
  unsigned number = 0;
  return digits[0] != '0' && Number(digits, 256, &number) && number >= 1;
}

std::optional<Target> ParseTarget(std::string_view word, std::string* err) {
  if (word == "usb") return Target{Target::Kind::kUsb, "usb"};
  if (IsDeviceWord(word)) return Target{Target::Kind::kDevice, std::string(word)};
  if (IsAddress(word)) return Target{Target::Kind::kAddress, std::string(word)};
  *err = "\"" + std::string(word) + "\" is not a target: give usb, " + std::string(kDeviceWords) +
         " or an address a.b.c.d[:port]";
  return std::nullopt;
}

}  // namespace nivar::ctl
