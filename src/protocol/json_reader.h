#pragma once
/// A strict JSON reader for gateway replies.
///
/// The controller list of a large plant is some 70 KB of small messages that
/// the controllers page decodes every five seconds; this reader builds the
/// ordered values directly, about twice as fast as the general-purpose
/// parser, and refuses what that parser refuses (bad UTF-8, control
/// characters in strings, trailing text). Nesting is capped so a hostile
/// reply cannot exhaust the stack.

#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire.h"

namespace nivar {

inline constexpr int kMaxJsonDepth = 256;

/// Parses exactly one JSON value, white space allowed around it. On failure
/// returns false and leaves `out` unspecified.
bool ParseJson(std::string_view text, Json& out, std::string* err = nullptr);

/// Each of `texts` that ParseJson reads, in order; the others are left out.
/// For the messages of a write, as sent or as a backup folder kept them.
std::vector<Json> ParseEach(const std::vector<std::string>& texts);

}  // namespace nivar
