/*
 * Checks a finished write by comparing the messages sent with the replies read afterwards.
 * CompareReadBack first sorts the messages by kind, then looks at a reply only if something of its
 * kind was written. A mismatch becomes a difference, a reply that is missing or unreadable becomes
 * a note, and network settings the gateway has not yet taken up become pending. ReadBackJson turns
 * that result into the text that is stored.
 */
#include "apply/readback.h"

#include "apply/field_views.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

/// What was written, by kind; the last message of a kind counts.
struct Written {
  std::vector<ControllerWrite> controllers;
  std::optional<std::int64_t> chunk_num;
  const Json* network = nullptr;
  const Json* modbus = nullptr;
};

// The network and Modbus members are pointers to the arguments, not copies, so the messages must
// outlive the result. Messages without an "arg" and commands of other kinds are skipped.
Written ReadWritten(const std::vector<Json>& written) {
  Written w;
  for (const Json& message : written) {
    const Json* arg = ArgOf(message);
    if (!arg) continue;
    switch (CommandOf(message)) {
      case kCmdController:
        // Unlike the network and Modbus settings, the first readable count wins; later controller
        // messages are not asked again.
        if (!w.chunk_num) w.chunk_num = ReadLooseInt(*arg, "chunk_num");
        if (auto c = ControllerOf(*arg)) w.controllers.push_back(*c);
        break;
      case kCmdNetwork:
        w.network = arg;
        break;
      case kCmdModbus:
        w.modbus = arg;
        break;
      default:
        break;
    }
  }
  return w;
}

/// The reply's "arg", or a note saying why there is none.
std::optional<Json> ArgOrNote(const std::optional<std::string>& reply, const char* what,
                              std::vector<std::string>& notes) {
  if (!reply) {
    notes.push_back(std::string("The ") + what + " were not read back.");
    return std::nullopt;
  }
  std::string why;
  // On failure the reason goes into the note and the empty optional is passed on, so callers need
  // only test the result.
  auto arg = ReadArg(*reply, &why);
  if (!arg) notes.push_back(std::string("The ") + what + " could not be read back: " + why + ".");
  return arg;
}

void CompareControllerList(const Written& w, const std::optional<std::string>& reply,
                           ReadBackResult& r) {
  if (!reply) {
    r.notes.push_back("The controller list was not read back.");
    return;
  }
  std::string why;
  // A piece that does not parse is reported in the note, not on the console.
  const auto list = JsonDecodeChunk(*reply, &why, ConsoleSink());
  if (!list) {
    r.notes.push_back("The controller list could not be read back: " + why + ".");
    return;
  }
  // The count the messages announced comes before the number of messages that could be read: with
  // a "chunk_num" of 250 and 249 readable writes, 250 is expected. A missing or negative count
  // falls back to the number of writes.
  const std::size_t written = w.chunk_num && *w.chunk_num >= 0
                                  ? static_cast<std::size_t>(*w.chunk_num)
                                  : w.controllers.size();
  if (written != list->records.size()) {
    r.differences.push_back({kControllersPage, "Number of controllers", std::to_string(written),
                             std::to_string(list->records.size())});
  }
  // Runs even when the counts differ, so the controllers present on both sides are still compared.
  // The index check keeps a short list from being read past its end.
  for (const ControllerWrite& c : w.controllers) {
    if (c.index >= list->records.size()) continue;  // counted above
    const ControllerView read = ViewOfRecord(list->records[c.index]);
    const ControllerView sent = ViewOfMessage(*c.ctl, read);
    CompareControllers(ControllerLabel(c.index, sent.name), sent, read, r.differences);
  }
}

}  // namespace

ReadBackResult CompareReadBack(const std::vector<Json>& written,
                               const std::optional<std::string>& cmd11_reply,
                               const std::optional<std::string>& cmd21_reply,
                               const std::optional<std::string>& cmd36_reply,
                               const Json* network_before) {
  ReadBackResult r;
  const Written w = ReadWritten(written);
  // Without a readable controller write the reply is not looked at, so its absence adds no note.
  // The network and Modbus parts below follow the same rule.
  if (!w.controllers.empty()) CompareControllerList(w, cmd11_reply, r);
  if (w.network) {
    if (auto arg = ArgOrNote(cmd21_reply, "network settings", r.notes)) {
      const NetworkView sent = ViewOf22(*w.network);
      const NetworkView read = ViewOf21(*arg);
      std::vector<FieldChange> differences;
      CompareNetwork(sent, read, !sent.dhcp, differences);
      // A gateway takes new network settings at its restart: until then it
      // reports the ones it runs on. Those are no fault of the write.
      std::vector<FieldChange> since_before;
      // Compares the reply with the state before the write, addresses of a DHCP gateway included,
      // because the flag is true here whatever the mode.
      if (network_before && !differences.empty())
        CompareNetwork(ViewOf21(*network_before), read, true, since_before);
      // Pending needs a reply that differs from what was sent and matches what was there before.
      // If DHCP was on, static settings were sent and the gateway still reports its old DHCP
      // settings, they are pending; if it reports a third state, the fields go to differences.
      if (network_before && !differences.empty() && since_before.empty()) {
        r.pending.push_back(
            "The new network settings take effect when the gateway restarts; until then it "
            "reports the ones it runs on.");
        r.pending_fields = differences;
      } else {
        r.differences.insert(r.differences.end(), differences.begin(), differences.end());
      }
    }
  }
  if (w.modbus) {
    if (auto arg = ArgOrNote(cmd36_reply, "Modbus settings", r.notes))
      CompareModbus(*w.modbus, *arg, *arg, r.differences);
  }
  return r;
}

// Pending settings do not make "as_written" false; only differences and notes do. The before and
// after of a field are renamed to suit each list: "written" and "read", or "sent" and "reported".
std::string ReadBackJson(const ReadBackResult& result) {
  Json differences = Json::array();
  for (const FieldChange& c : result.differences) {
    differences.push_back(
        {{"page", c.page}, {"field", c.field}, {"written", c.before}, {"read", c.after}});
  }
  Json pending_fields = Json::array();
  for (const FieldChange& c : result.pending_fields) {
    pending_fields.push_back(
        {{"page", c.page}, {"field", c.field}, {"sent", c.before}, {"reported", c.after}});
  }
  const Json doc = {{"as_written", result.as_written()},
                    {"differences", std::move(differences)},
                    {"notes", result.notes},
                    {"pending", result.pending},
                    {"pending_fields", std::move(pending_fields)}};
  // Replies can carry bytes that are not valid UTF-8, on which dump would throw by default; the
  // replace handler writes a replacement character instead.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace nivar
