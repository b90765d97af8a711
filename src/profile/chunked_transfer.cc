/*
 * Cuts a compiled table into numbered requests and sends them through the caller's function, one
 * after another. LoadProfileSep works out the checksum, file name and chunk count once, then for
 * each index builds a request, sends it and has Judge sort the reply. Anything but an accepted
 * reply ends the loop, and chunks accepted before that are not taken back.
 */
#include "profile/chunked_transfer.h"

#include <algorithm>
#include <exception>

#include "protocol/fatal.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

void SetErr(std::string* err, std::string_view msg) {
  if (err) *err = std::string(msg);
}

enum class ReplyVerdict { kAccepted, kRefused, kUnreadable };

// Only a numeric 0 in "response" is acceptance: the string "0" is a refusal, and a reply without
// the field counts as unreadable.
ReplyVerdict Judge(std::string_view reply) {
  const auto j = ParseReply(reply);
  if (!j) return ReplyVerdict::kUnreadable;
  const auto it = j->find("response");
  if (it == j->end()) return ReplyVerdict::kUnreadable;
  if (it->is_number() && *it == 0) return ReplyVerdict::kAccepted;
  return ReplyVerdict::kRefused;
}

}  // namespace

// Rounds up: 600 bytes give 1199 / 600 = 1 chunk, 601 give 1200 / 600 = 2, and 0 give 599 / 600 =
// 0.
std::size_t ChunkCount(std::size_t size) { return (size + kMaxSection - 1) / kMaxSection; }

std::string FileNameOf(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string TableChecksum(const Bytes& table) {
  const auto digest = Sha256(table);
  return Base64Encode(digest.data(), digest.size());
}

std::string ChunkRequest(const Bytes& table, std::size_t index, std::string_view dest,
                         const std::string& name, int device_addr, const std::string& checksum) {
  // `index` must lie between 1 and ChunkCount, or the unsigned subtractions wrap. For 1300 bytes,
  // index 3 begins at 1200 and takes the last 100.
  const std::size_t begin = (index - 1) * kMaxSection;
  const std::size_t size = std::min(kMaxSection, table.size() - begin);
  return WriteWire(Cmd38(static_cast<int>(ChunkCount(table.size())), static_cast<int>(index),
                         std::string(dest), name, device_addr,
                         Base64Encode(table.data() + begin, size), checksum));
}

bool LoadProfileSep(int device_addr, const std::optional<CompiledTable>& compiled,
                    std::string_view dest, const SendFunction& send, std::string* err) {
  // Cleared first, so that false with an empty `*err` can only mean there was nothing to send.
  SetErr(err, "");
  if (!compiled || compiled->table.empty()) return false;
  const Bytes& table = compiled->table;
  const std::string checksum = TableChecksum(table);
  const std::string name = FileNameOf(compiled->path);
  const std::size_t chunks = ChunkCount(table.size());
  for (std::size_t index = 1; index <= chunks; ++index) {
    const std::string request = ChunkRequest(table, index, dest, name, device_addr, checksum);
    std::string reply;
    try {
      reply = send(request);
    } catch (const FatalError&) {
      // The link has already reported what ends the application.
      throw;
    } catch (const std::exception&) {
      // A network exchange that failed outright: for the user it is the same
      // as a gateway that never answered.
      SetErr(err, kDeviceTimeoutMessage);
      return false;
    }
    switch (Judge(reply)) {
      case ReplyVerdict::kUnreadable:
        SetErr(err, kDeviceTimeoutMessage);
        return false;
      case ReplyVerdict::kRefused:
        SetErr(err, kMessageErrorMessage);
        return false;
      case ReplyVerdict::kAccepted:
        break;
    }
  }
  return true;
}

}  // namespace nivar
