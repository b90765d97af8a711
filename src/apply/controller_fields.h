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
#include "protocol/json_members.h"
#include "protocol/wire.h"

namespace nivar {

/// The "virt" variable: a real controller, or an emulated one switched on/off.
inline constexpr int kVirtOff = 0;
inline constexpr int kVirtOn = 1;
inline constexpr int kVirtReal = 2;

/// `firstfree` of a group with no usable free slot beyond its first
/// controller (every controller on line).
inline constexpr int kNoFreeSlot = 255;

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
  /// The port entry is neither an IPv4 address nor an integer: the installer
  /// is warned and the record keeps the port it was read with.
  kInvalidPort,
};

/// Writes what the widgets hold into `record` (name, serial code, emulation,
/// custom address and port), in the form `UpdateDevice` sends.
///
/// With a custom assignment, the address entry is read as a decimal integer
/// (0 when it is not one); the port entry becomes the packed address when it
/// is a valid IPv4 address, else the integer it holds, as it stands (255: no
/// assignment; below 255 UpdateDevice adds 10). A port entry that is neither
/// is invalid, and so is an integer no 32-bit port code can carry; the
/// record then keeps its port, and a custom code it was read with (10 to 13)
/// is stored as its port number so that it goes back unchanged.
MergeOutcome MergeRecord(Json& record, const WidgetValues& values);

}  // namespace nivar
