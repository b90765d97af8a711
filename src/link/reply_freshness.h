#pragma once
/// Which of the gateway's replies the wizard keeps still describe the
/// gateway. The snapshot is read at connection; every write of the
/// wizard's own (a controller, the clock, the network, Modbus, Save Config.)
/// moves on the generation of the part it writes, and a reply read before
/// that write is stale. The snapshot owns one: the host tells it each
/// message it sends, and before a preview the write job reads again the
/// stale replies and keeps them here, so that the preview and its backup
/// describe the gateway as it is at the moment of the write.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reply_texts.h"

namespace nivar {

class ReplyFreshness {
 public:
  /// A message about to go to the gateway: the replies to the reads of the
  /// part it writes go stale (command 12 -> 11, 14 -> 13, 20 and 27 -> 19,
  /// 22 -> 21, 37 -> 36). A message sent is counted even when its exchange
  /// then fails: the gateway may have taken it.
  void Sent(std::string_view message);
  /// Keeps `reply` to the read of `cmd`, read after every write sent so far.
  void Keep(int cmd, std::string reply);
  /// Keeps `reply` to the read of `cmd`, read after the writes counted when
  /// Generation(cmd) gave `as_of`: a write sent while the read was on the
  /// line leaves it stale.
  void Keep(int cmd, std::string reply, std::uint64_t as_of);
  /// How many writes of the part `cmd` reads have been sent so far; taken
  /// before a read, for Keep.
  std::uint64_t Generation(int cmd) const;
  /// Of `cmds`, those whose reply (kept, or read at connection) is older
  /// than the last write of its part, in the order given.
  std::vector<int> Stale(const std::vector<int>& cmds) const;
  /// The replies kept since connection, by command.
  ReplyTexts Kept() const;
  /// A new connection: what it read is fresh, nothing is kept.
  void Reset();

 private:
  struct KeptReply {
    std::string text;
    std::uint64_t generation = 0;
  };
  mutable std::mutex mu_;
  std::map<int, std::uint64_t> written_;  // by read command: writes of its part
  std::map<int, KeptReply> kept_;
};

}  // namespace nivar
