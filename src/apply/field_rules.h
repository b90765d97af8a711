#pragma once
/// What each field of the wizard's pages accepts, named by the page's
/// heading and the key a draft keeps the field under: the entries of its
/// menu, the range or form the page checks before it lets the installer go
/// on. The menus and ranges are the pages' own (modbus_menus.h,
/// clock_settings.h, the ranges of protocol.h); putting a draft back asks here
/// before it puts a value into a page, so that a value no page would take
/// (an operation mode "Hack", a baud rate of 123) never reaches a write.
/// Free of Tk, so that it can be checked and fuzzed without a window.

#include <optional>
#include <string>
#include <string_view>

#include "protocol/wire.h"

namespace nivar {

/// The plant page's heading in a draft (the others are field_views.h's).
inline constexpr const char* kPlantPage = "Plant";

/// What the gateway reported that some fields' rules depend on.
struct FieldContext {
  /// Command 13's "arg": whether the gateway has time zones, and its own
  /// zone (the date page shows it even when its menu does not list it).
  const Json* clock = nullptr;
  /// Command 36's "arg": the RTU ports and the gateway's own baud rate.
  /// Null before the Modbus page has read it: a port is then judged by its
  /// form alone.
  const Json* modbus = nullptr;
};

/// Why the page headed `page` would not take `value` for its field `key`,
/// in words for the installer ("the menu offers Raw bridge, Cloud");
/// nullopt when it takes it. A key the page does not have is refused too.
std::optional<std::string> FieldRefusal(std::string_view page, std::string_view key,
                                        std::string_view value, const FieldContext& context);

/// Why the controllers page would not take `value` for the field `key` of
/// the controller the gateway reports as `record`; nullopt when it takes it.
std::optional<std::string> ControllerFieldRefusal(std::string_view key, std::string_view value,
                                                  const Json& record);

/// The plant name rule of the plant page: not empty, at most 20 bytes of
/// UTF-8 (the gateway's field), none of the characters its plant file
/// reserves.
bool ValidPlantName(std::string_view name);

}  // namespace nivar
