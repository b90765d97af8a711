#pragma once
/// Readers of one member of a JSON object: a reply's "arg", a record of the
/// controller list, a backup's manifest or a simulator state file. Every
/// part of the program that picks a member out of such an object uses these,
/// so that a member that is missing or of another kind reads the same way
/// everywhere.
///
/// None of them throws. `obj` need not be an object: anything else reads as
/// an object without members.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/wire.h"

namespace nivar {

/// The member `key` of whatever kind, or a null value when there is none.
const Json& MemberOrNull(const Json& obj, std::string_view key);

/// The member `key` when it is an object, else an empty object.
const Json& ObjectMember(const Json& obj, std::string_view key);

/// The member `key` when it is text; nullopt when it is missing or of
/// another kind.
std::optional<std::string> TextMember(const Json& obj, std::string_view key);

/// The member `key` when it is text, else empty text (missing and of another
/// kind alike).
std::string TextOrEmpty(const Json& obj, std::string_view key);

/// The element `index` of the array member `key` when it is text ("dns": a
/// list of servers), else empty text.
std::string TextElementOrEmpty(const Json& obj, std::string_view key, std::size_t index);

/// A member as a page or a report shows it: text as it stands, any other
/// value in its JSON form, a missing or null member as empty text.
std::string ShownText(const Json& obj, std::string_view key);

/// The member `key` when it is an integer that fits 64 signed bits; nullopt
/// when it is missing, of another kind (a numeric text too), or larger.
std::optional<std::int64_t> IntMember(const Json& obj, std::string_view key);

/// The member `key` when it is true or false; nullopt when it is missing or
/// of another kind (0 and 1 too). `.value_or(false)` reads "only when true".
std::optional<bool> BoolMember(const Json& obj, std::string_view key);

/// An integer member that may also arrive as a numeric text ("rtc_dst":
/// "1"), blanks and a "+" around the digits allowed. nullopt when absent or
/// not a whole number.
std::optional<std::int64_t> ReadLooseInt(const Json& obj, std::string_view key);

/// ReadLooseInt when the value also fits an `int` (what a command's
/// argument struct carries), else nullopt.
std::optional<int> ReadLooseIntAsInt(const Json& obj, std::string_view key);

/// A member that may be a boolean or 0/1 ("dhcp_enabled",
/// "mqtt_send_all_reg"). nullopt when absent or of another kind.
std::optional<bool> ReadLooseBool(const Json& obj, std::string_view key);

}  // namespace nivar
