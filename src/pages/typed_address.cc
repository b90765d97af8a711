/*
 * Turns what was typed as a gateway address into one normal form: blanks come off, the text splits
 * at its first colon, and the quad and the port are checked apart, so one bad part refuses the
 * whole.
 */
#include "pages/typed_address.h"

#include <charconv>

#include "pages/page4.h"
#include "protocol/ipv4.h"

namespace nivar {

namespace {

constexpr unsigned kMaxPort = 65535;
constexpr std::size_t kMaxPortDigits = 5;

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string> ParseTypedAddress(std::string_view text) {
  text = TrimBlanks(text);
  const std::size_t colon = text.find(':');
  const std::string_view quad = text.substr(0, colon);
  if (!validate_ip(quad)) return std::nullopt;
  // Without leading zeros: the form the link's resolver takes.
  std::string address = DottedQuad(*ReadIPv4(quad));
  if (colon == std::string_view::npos) return address;
  const std::string_view port = text.substr(colon + 1);
  if (port.empty() || port.size() > kMaxPortDigits) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars takes no sign or leading blank, and an end short of the text means stray
  // characters: "80a" is refused, "00080" gives 80, and "70000" parses but exceeds kMaxPort.
  if (ec != std::errc{} || end != port.data() + port.size() || value < 1 || value > kMaxPort)
    return std::nullopt;
  return address + ":" + std::to_string(value);
}

}  // namespace nivar
