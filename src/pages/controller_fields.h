#pragma once
/// The rules between a controller record and the controllers page's widgets,
/// kept apart from the widgets so they can be checked without a window: what
/// a refresh shows for a record (status, tooltip text, custom fields, the
/// first free slot of a group), and what the apply page writes back into a
/// record from the widgets (the merge).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/controllers.h"
#include "protocol/wire.h"

namespace nivar {

/// The "virt" variable: a real controller, or an emulated one switched on/off.
inline constexpr int kVirtOff = 0;
inline constexpr int kVirtOn = 1;
inline constexpr int kVirtReal = 2;

/// `firstfree` of a group with no usable free slot beyond its first
/// controller (every controller on line).
inline constexpr int kNoFreeSlot = 255;

/// A record member as the page shows it: text as it stands, a number or any
/// other value in its JSON form, a missing or null member as empty text.
std::string MemberText(const Json& record, std::string_view key);

/// The first value of "virt" for a record seen for the first time.
int InitialVirt(const Json& record);

/// The status line of a record and its colour.
struct ControllerStatus {
  const char* text;    // "On Line", "Address conflict?" or "Off Line"
  const char* colour;  // "GREEN" or "RED"
};
ControllerStatus StatusOf(const Json& record);

/// The tooltip text: "ID: 17 - Build: 2.04 - Rx/Tx: 152/149".
std::string InfoText(const Json& record);

/// `firstfree` of every port group of `list`: 0 when the group is empty or
/// its first controller is not on line; otherwise the position of the first
/// later controller that is "Off Line" ("Address conflict?" does not count),
/// or 255 when there is none.
std::array<int, kPortGroups> FirstFree(const ControllerList& list);

/// The dotted form of a packed IPv4 address (first octet most significant).
std::string DottedIPv4(std::uint32_t packed);
/// The packed form of a dotted IPv4 address that `validate_ip` accepts.
std::optional<std::uint32_t> PackIPv4(std::string_view dotted);

/// What a refresh puts into the custom fields of a record that names a
/// profile: the address, the port entry's text and "customenab".
struct CustomFields {
  std::string address;
  std::string port;
  bool enabled = false;
};
CustomFields CustomFieldsOf(const Json& record);

/// What the apply page reads from one controller's widget set.
struct WidgetValues {
  std::string name;
  std::string serial_number;
  int virt = kVirtReal;
  int customenab = 0;
  std::string address;  // "Add" entry
  std::string port;     // "com_port" entry
};

enum class MergeOutcome {
  kMerged,
  /// The port entry named no port the gateway can hold: the installer is
  /// warned and the record keeps its custom assignment as it was.
  kInvalidPort,
};

/// Writes what the widgets hold into `record` (name, serial code, emulation,
/// custom address and port), in the form `UpdateDevice` sends.
///
/// The port codes sent must be ones the gateway can hold: 0 (no custom
/// assignment), 10 to 13 (custom port 0 to 3) or a packed address above 255.
/// So a port entry is taken as a port when it reads 0 to 3, as "no custom
/// assignment" when it reads 255, and as an address when it is a dotted
/// address or a number above 255 that packs to one; anything else, including
/// a dotted address that packs to 255 or less, is an invalid port. When the
/// port is invalid the record keeps the assignment it was read with: a
/// custom port it already had (10 to 13) is stored as its port so that it is
/// sent back unchanged, and a record that had no custom assignment keeps
/// none rather than being sent its real port as a custom one.
MergeOutcome MergeRecord(Json& record, const WidgetValues& values);

}  // namespace nivar
