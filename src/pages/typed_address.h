#pragma once
/// The gateway address an installer types on the selection page when the
/// browse does not list the gateway (multicast blocked on the site).

#include <optional>
#include <string>
#include <string_view>

namespace nivar {

/// A typed gateway address, "a.b.c.d" or "a.b.c.d:port" with a port from 1 to
/// 65535, as the link takes it (surrounding blanks and leading zeros
/// dropped); nullopt when the text is not one.
std::optional<std::string> ParseTypedAddress(std::string_view text);

/// The text without the blanks and tabs around it.
std::string_view TrimBlanks(std::string_view text);

}  // namespace nivar
