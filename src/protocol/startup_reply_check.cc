#include "protocol/startup_reply_check.h"

#include <optional>

#include "protocol/controllers.h"
#include "protocol/json_reader.h"
#include "protocol/wire.h"

namespace nivar {
namespace {

constexpr int kListCommand = 11;
// A gateway without Modbus answers 36 without "arg".
constexpr int kModbusCommand = 36;
constexpr std::string_view kMessageEnd = "}}";
constexpr std::string_view kWhiteSpace = " \t\r\n";

/// An integer member of a controller message's "arg", when it is one.
std::optional<std::int64_t> ChunkCount(const Json& arg, const char* key, bool* wrong) {
  const auto it = arg.find(key);
  if (it == arg.end()) return std::nullopt;
  if (!it->is_number_integer()) {
    *wrong = true;
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

/// Whether a controller list that JsonDecodeChunk takes is the whole list,
/// as the network link reads it: the first message's "chunk_num" says how
/// many messages the list has, every message that repeats it says the same, each
/// "chunk_index" is its message's place from 1, and nothing but white space
/// follows the last message. A list cut off (an empty file, a copy that
/// stopped) has fewer messages than it announces.
bool ListComplete(std::string_view text, std::string* why) {
  std::int64_t announced = 0, messages = 0;
  std::size_t start = 0;
  // The split JsonDecodeChunk makes: every message ends with "}}".
  for (std::size_t end; (end = text.find(kMessageEnd, start)) != std::string_view::npos;
       start = end + kMessageEnd.size(), ++messages) {
    Json msg;
    if (!ParseJson(text.substr(start, end + kMessageEnd.size() - start), msg) || !msg.is_object() ||
        !msg.contains("arg") || !msg["arg"].is_object())
      return false;  // JsonDecodeChunk has refused it already
    const Json& arg = msg["arg"];
    const std::string which = "controller message " + std::to_string(messages + 1);
    bool wrong = false;
    const auto num = ChunkCount(arg, "chunk_num", &wrong);
    const auto index = ChunkCount(arg, "chunk_index", &wrong);
    if (messages == 0) {
      if (!num) {
        *why = "does not say how many controllers the list has (\"chunk_num\")";
        return false;
      }
      announced = *num;
      if (announced < 1 || announced > kMaxListControllers) {
        *why = "announces " + std::to_string(announced) + " controllers (a gateway holds 1 to " +
               std::to_string(kMaxListControllers) + ")";
        return false;
      }
    }
    if (wrong || (num && *num != announced) || (index && *index != messages + 1)) {
      *why = "holds " + which + " out of its place in the list";
      return false;
    }
  }
  const bool cut_off = text.find_first_not_of(kWhiteSpace, start) != std::string_view::npos;
  if (messages == 0) {
    *why = cut_off ? "does not hold a controller list" : "is empty";
    return false;
  }
  if (messages != announced) {
    *why = "holds " + std::to_string(messages) + " of the " + std::to_string(announced) +
           " controllers its list announces";
    return false;
  }
  if (cut_off) {
    *why = "ends in a controller message cut off";
    return false;
  }
  return true;
}

}  // namespace

bool CheckStartupReply(int cmd, std::string_view text, std::string* err) {
  const std::string name = "startup/" + std::to_string(cmd) + ".json";
  if (cmd == kListCommand) {
    std::string why;
    if (!JsonDecodeChunk(text, nullptr, [](const std::string&) {})) {
      *err = name + " does not hold a controller list";
      return false;
    }
    if (ListComplete(text, &why)) return true;
    *err = name + " " + why;
    return false;
  }
  Json reply;
  if (ParseJson(text, reply) && reply.is_object()) {
    // The readers of each reply's settings say what is wrong with them; a
    // Modbus reply is one whose "arg" would otherwise be taken for none.
    const auto arg = reply.find("arg");
    if (cmd != kModbusCommand || arg == reply.end() || arg->is_object()) return true;
  }
  *err = name + " is not a reply of the gateway";
  return false;
}

}  // namespace nivar
