/*
 * Turns the raw reply texts of the initial reads into one GatewayState. The controller list goes
 * through the chunk decoder, and the network, clock and Modbus replies through ReadArg. The first
 * required reply that is absent or unreadable ends the work with its reason in `err`, so a caller
 * gets a complete state or none.
 */
#include "apply/gateway_state.h"

#include "protocol/controllers.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

const std::string* Reply(const std::map<int, std::string>& replies, int cmd) {
  auto it = replies.find(cmd);
  return it == replies.end() ? nullptr : &it->second;
}

bool Fail(std::string* err, std::string why) {
  if (err) *err = std::move(why);
  return false;
}

/// Reads the "arg" of a required reply into `out`.
bool ReadRequired(const std::map<int, std::string>& replies, int cmd, const char* what, Json& out,
                  std::string* err) {
  const std::string* text = Reply(replies, cmd);
  if (!text)
    return Fail(err,
                std::string("the ") + what + " (command " + std::to_string(cmd) + ") is missing");
  std::string why;
  auto arg = ReadArg(*text, &why);
  if (!arg) return Fail(err, std::string("the ") + what + " cannot be read: " + why);
  out = std::move(*arg);
  return true;
}

}  // namespace

std::optional<GatewayState> StateFromReplies(const std::map<int, std::string>& replies,
                                             std::string* err) {
  GatewayState state;
  const std::string* list = Reply(replies, 11);
  if (!list) {
    Fail(err, "the controller list (command 11) is missing");
    return std::nullopt;
  }
  std::string why;
  // A piece that does not parse is reported here, not on the console.
  auto decoded = JsonDecodeChunk(*list, &why, ConsoleSink());
  if (!decoded) {
    Fail(err, "the controller list cannot be read: " + why);
    return std::nullopt;
  }
  state.controllers = std::move(decoded->records);
  // The || stops at the first failure, so `err` speaks of the network settings when both replies
  // are bad.
  if (!ReadRequired(replies, 21, "network settings", state.network, err) ||
      !ReadRequired(replies, 13, "clock", state.clock, err))
    return std::nullopt;
  // An absent Modbus reply and one whose "arg" cannot be read both leave `state.modbus` empty, and
  // neither one touches `err`.
  if (const std::string* modbus = Reply(replies, 36)) {
    if (auto arg = ReadArg(*modbus)) state.modbus = std::move(*arg);
  }
  return state;
}

}  // namespace nivar
