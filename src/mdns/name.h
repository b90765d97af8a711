#pragma once
/// A domain name as multicast DNS carries it: a list of labels, each 1 to 63
/// bytes of anything (an instance name may hold dots, spaces or brackets).
/// The reader makes them from the wire, the writer puts them back; the
/// browser and the announcer compare them the way DNS does, ignoring ASCII
/// case.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivar::mdns {

/// Longest name on the wire (length bytes, labels and the final zero), and
/// longest label.
inline constexpr std::size_t kMaxNameWire = 255;
inline constexpr std::size_t kMaxLabel = 63;

struct Name {
  std::vector<std::string> labels;

  /// The labels joined by dots, with a final dot: "NIVAR-Office._http._tcp.local.".
  /// A dot inside a label is not marked, so this is for showing and
  /// matching text, not for reading back.
  std::string Text() const;

  /// A text that two names share exactly when DNS takes them as the same
  /// name: the wire form with ASCII letters lower-cased.
  std::string Key() const;

  /// Bytes the name takes on the wire, uncompressed.
  std::size_t WireSize() const;

  /// Whether the name ends with `suffix`'s labels (ASCII case ignored).
  bool EndsWith(const Name& suffix) const;

  /// Splits dotted text of our own making ("_http._tcp.local.") at its
  /// dots. Empty labels are dropped; no check of the limits.
  static Name FromDotted(std::string_view dotted);

  /// `first` as one label (dots and all) followed by `rest`'s labels: how an
  /// instance name goes in front of its service type.
  static Name Prefixed(std::string first, const Name& rest);
};

/// Same name for DNS: same labels, ASCII case ignored.
bool SameName(const Name& a, const Name& b);

}  // namespace nivar::mdns
