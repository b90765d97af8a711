#pragma once
/// Controller records and the decoded controller list `Jcmd11Full`.
///
/// The gateway answers command 11 with one message per controller, written
/// back to back; each message's "arg"."controllers"[0] is the record. Records
/// are kept whole (members the wizard does not read stay in them) so that a
/// later write sends the gateway back what it told us.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/console.h"
#include "protocol/wire.h"

namespace nivar {

inline constexpr std::size_t kPortGroups = 5;  // Internal, Com 1-3, other
inline constexpr std::int64_t kNoCustomPort = 255;

/// The decoded controller list: records in reply order and five port groups
/// of indices into them (0 "Internal", 1-3 "Com 1".."Com 3", 4 every
/// "com_port" above 3). Every index stands in exactly one group.
struct ControllerList {
  std::vector<Json> records;
  std::array<std::vector<std::size_t>, kPortGroups> groups;
};

/// Decodes a controller list reply. On failure returns nullopt, leaves the
/// caller's list alone, and (for a piece that does not parse or lacks "arg")
/// writes the piece to `console`, the caller's diagnostic console.
std::optional<ControllerList> JsonDecodeChunk(std::string_view line, std::string* err = nullptr,
                                              const ConsoleSink& console = WriteConsole);

/// What UpdateDevice's `erase` asks the gateway to erase ("EraseSection").
inline constexpr int kEraseNone = 0;
inline constexpr int kErasePlantData = 10;  // sent with the first controller
inline constexpr int kEraseConfiguration = 11;
inline constexpr int kEraseDataRecording = 13;
/// UpdateDevice's `ble` when the controller keeps the address it has.
inline constexpr int kKeepAddress = 0;

/// Builds the command-12 message for the record at `chunk_index` (from 0).
/// `erase` is the section to erase (one of kErase...), `ble` the new
/// address or kKeepAddress. The index must exist in `list`.
Json UpdateDevice(const ControllerList& list, std::size_t chunk_index, int erase, int ble);

/// Holds the current `Jcmd11Full` and swaps it whole. A reader takes one
/// snapshot pointer and keeps using it, so a poll that replaces the list on
/// another thread never shows it half old, half new.
class ControllerStore {
 public:
  using Ptr = std::shared_ptr<const ControllerList>;

  Ptr get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return list_;
  }
  void set(ControllerList list) {
    auto p = std::make_shared<const ControllerList>(std::move(list));
    std::lock_guard<std::mutex> lock(mu_);
    list_.swap(p);
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mu_);
    list_.reset();
  }

 private:
  mutable std::mutex mu_;
  Ptr list_;
};

}  // namespace nivar
