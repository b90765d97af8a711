#pragma once
/// Writing the few multicast DNS messages we send: the browser's queries and
/// the announcer's answers, announcements and goodbyes. Names go out whole
/// (no compression): our messages are small and this keeps the writer
/// obviously right.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mdns/message.h"

namespace nivar::mdns {

class MessageWriter {
 public:
  /// A query (QR 0) or an authoritative response (QR 1, AA 1). mDNS
  /// messages carry id 0.
  explicit MessageWriter(bool response);

  /// A question; `unicast_reply` sets the QU bit (else QM).
  void AddQuestion(const Name& name, std::uint16_t type, bool unicast_reply = false);

  /// Records, in the answer or additional section. `flush` sets the
  /// cache-flush bit, which records unique to one host carry.
  void AddPtr(Section section, const Name& name, const Name& target, std::uint32_t ttl);
  void AddSrv(Section section, const Name& name, std::uint16_t port, const Name& target,
              std::uint32_t ttl, bool flush);
  /// TXT with no key: the single empty string DNS-SD asks for.
  void AddEmptyTxt(Section section, const Name& name, std::uint32_t ttl, bool flush);
  void AddA(Section section, const Name& name, std::uint32_t address, std::uint32_t ttl,
            bool flush);

  /// Bytes the message would take if finished now.
  std::size_t size() const;
  bool empty() const { return questions_ + answers_ + additional_ == 0; }

  /// The whole message: header, questions, answers, additional records.
  std::vector<std::uint8_t> Finish() const;

 private:
  std::vector<std::uint8_t>& Begin(Section section, const Name& name, std::uint16_t type,
                                   bool flush, std::uint32_t ttl);

  bool response_;
  int questions_ = 0, answers_ = 0, additional_ = 0;
  std::vector<std::uint8_t> question_bytes_, answer_bytes_, additional_bytes_;
};

}  // namespace nivar::mdns
