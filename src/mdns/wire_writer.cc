/*
 * Builds an mDNS query or response with its names uncompressed. The Add calls append encoded
 * entries to one buffer per section and count them, so questions, answers and additional records
 * may be added in any order. Finish then puts the header with those counts in front of the
 * buffers. Each record is written by Begin, then its rdata, then EndRdata, which measures the
 * rdata and so must come last.
 */
#include "mdns/wire_writer.h"

#include "mdns/wire_reader.h"

namespace nivar::mdns {
namespace {

constexpr std::uint16_t kFlagsResponse = 0x8400;  // QR and AA
constexpr std::uint16_t kTopBit = 0x8000;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v >> 16));
  Put16(out, static_cast<std::uint16_t>(v));
}

void PutName(std::vector<std::uint8_t>& out, const Name& name) {
  for (const std::string& label : name.labels) {
    // One byte, unchecked: callers keep labels within 1 to kMaxLabel bytes. A 0 here would end the
    // name early, and from 64 on the top bits no longer mean a plain length to ReadName.
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
}

// Fills in the rdlength written as 0 at `at`, now that the rdata follows it.
void EndRdata(std::vector<std::uint8_t>& out, std::size_t at) {
  // The 2 is the length field itself: for an A record with `at` = 20 the buffer ends at 26, so 26
  // - 20 - 2 = 4.
  const std::size_t length = out.size() - at - 2;
  out[at] = static_cast<std::uint8_t>(length >> 8);
  out[at + 1] = static_cast<std::uint8_t>(length);
}

}  // namespace

MessageWriter::MessageWriter(bool response) : response_(response) {}

void MessageWriter::AddQuestion(const Name& name, std::uint16_t type, bool unicast_reply) {
  PutName(question_bytes_, name);
  Put16(question_bytes_, type);
  Put16(question_bytes_, static_cast<std::uint16_t>(kClassIn | (unicast_reply ? kTopBit : 0)));
  ++questions_;
}

std::vector<std::uint8_t>& MessageWriter::Begin(Section section, const Name& name,
                                                std::uint16_t type, bool flush, std::uint32_t ttl) {
  std::vector<std::uint8_t>& out = section == Section::kAnswer ? answer_bytes_ : additional_bytes_;
  ++(section == Section::kAnswer ? answers_ : additional_);
  PutName(out, name);
  Put16(out, type);
  Put16(out, static_cast<std::uint16_t>(kClassIn | (flush ? kTopBit : 0)));
  Put32(out, ttl);
  Put16(out, 0);  // rdlength, filled in by EndRdata
  return out;
}

void MessageWriter::AddPtr(Section section, const Name& name, const Name& target,
                           std::uint32_t ttl) {
  // No cache-flush bit: several instances can answer for one service type, and the bit would make
  // listeners drop the others' records.
  auto& out = Begin(section, name, kTypePtr, false, ttl);
  // Begin ends with the two rdlength bytes, so they start here. An offset stays good when the
  // buffer grows and moves.
  const std::size_t at = out.size() - 2;
  PutName(out, target);
  EndRdata(out, at);
}

void MessageWriter::AddSrv(Section section, const Name& name, std::uint16_t port,
                           const Name& target, std::uint32_t ttl, bool flush) {
  auto& out = Begin(section, name, kTypeSrv, flush, ttl);
  const std::size_t at = out.size() - 2;
  Put16(out, 0);  // priority
  Put16(out, 0);  // weight
  Put16(out, port);
  PutName(out, target);
  EndRdata(out, at);
}

void MessageWriter::AddEmptyTxt(Section section, const Name& name, std::uint32_t ttl, bool flush) {
  auto& out = Begin(section, name, kTypeTxt, flush, ttl);
  const std::size_t at = out.size() - 2;
  // One string of length 0, giving an rdlength of 1, since TXT rdata holds at least one string.
  out.push_back(0);
  EndRdata(out, at);
}

void MessageWriter::AddA(Section section, const Name& name, std::uint32_t address,
                         std::uint32_t ttl, bool flush) {
  auto& out = Begin(section, name, kTypeA, flush, ttl);
  const std::size_t at = out.size() - 2;
  Put32(out, address);
  EndRdata(out, at);
}

std::size_t MessageWriter::size() const {
  // Exactly the length Finish will return, so it can be asked between Add calls.
  return kHeaderSize + question_bytes_.size() + answer_bytes_.size() + additional_bytes_.size();
}

std::vector<std::uint8_t> MessageWriter::Finish() const {
  std::vector<std::uint8_t> out;
  out.reserve(size());
  Put16(out, 0);  // id
  Put16(out, response_ ? kFlagsResponse : 0);
  Put16(out, static_cast<std::uint16_t>(questions_));
  Put16(out, static_cast<std::uint16_t>(answers_));
  Put16(out, 0);  // authority
  Put16(out, static_cast<std::uint16_t>(additional_));
  // The wire has no section markers: a reader splits the entries by the header counts alone, so
  // this order must match theirs.
  out.insert(out.end(), question_bytes_.begin(), question_bytes_.end());
  out.insert(out.end(), answer_bytes_.begin(), answer_bytes_.end());
  out.insert(out.end(), additional_bytes_.begin(), additional_bytes_.end());
  return out;
}

}  // namespace nivar::mdns
