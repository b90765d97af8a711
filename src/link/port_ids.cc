/*
 * Reads the vendor and product numbers out of a Windows device id by scanning its text.
 * ParseWindowsHardwareId cuts out the part between the first two backslashes, then Field searches
 * that part once per tag, so the two may stand in either order. A missing or malformed field comes
 * back as -1, which empties the whole result.
 */
#include "link/port_ids.h"

#include <cctype>

namespace nivar {

namespace {

bool IsSeparator(char c) { return c == '&' || c == '+'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `a` is upper-cased, so `b` must already be in capitals, as both tags are.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// The four hex digits after `tag` ("VID_", "PID_") where the tag starts a
// field of `device`; -1 when there is no such field.
int Field(std::string_view device, std::string_view tag) {
  for (std::size_t at = 0; at + tag.size() + 4 <= device.size(); ++at) {
    if (at > 0 && !IsSeparator(device[at - 1])) continue;
    if (!SameLetters(device.substr(at, tag.size()), tag)) continue;
    const std::size_t digits = at + tag.size();
    const std::size_t end = digits + 4;
    // A longer run is refused, not cut short: "VID_04831" gives -1, not 0x0483.
    if (end < device.size() && !IsSeparator(device[end])) return -1;
    int value = 0;
    for (std::size_t i = digits; i < end; ++i) {
      const int d = HexDigit(device[i]);
      if (d < 0) return -1;
      // "0483" builds up as 0, 4, 72, 1155.
      value = value * 16 + d;
    }
    return value;
  }
  return -1;
}

}  // namespace

std::optional<UsbIds> ParseWindowsHardwareId(std::string_view id) {
  const auto slash = id.find('\\');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view device = id.substr(slash + 1);
  if (const auto instance = device.find('\\'); instance != std::string_view::npos)
    device = device.substr(0, instance);
  const int vid = Field(device, "VID_");
  const int pid = Field(device, "PID_");
  if (vid < 0 || pid < 0) return std::nullopt;
  return UsbIds{vid, pid};
}

}  // namespace nivar
