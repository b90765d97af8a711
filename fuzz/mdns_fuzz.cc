// Whatever arrives on port 5353, the mDNS reader must read it without
// crashing, looping or allocating beyond the datagram, and the browse's
// state must take what it reads. Anything read must keep the limits the
// reader promises and come back unchanged through the writer.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "link/browse.h"
#include "link/browse_state.h"
#include "mdns/wire_reader.h"
#include "mdns/wire_writer.h"
#include "protocol/utf8.h"

namespace {

using namespace nivar::mdns;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckName(const Name& name) {
  Check(name.WireSize() <= kMaxNameWire);
  for (const std::string& label : name.labels) Check(!label.empty() && label.size() <= kMaxLabel);
}

// Writes the records we understand again and reads them back.
void RoundTrip(const Message& m) {
  MessageWriter out(true);
  for (const Record& r : m.records) {
    if (const auto* ptr = std::get_if<PtrData>(&r.data)) {
      out.AddPtr(Section::kAnswer, r.name, ptr->target, r.ttl);
    } else if (const auto* srv = std::get_if<SrvData>(&r.data)) {
      out.AddSrv(Section::kAnswer, r.name, srv->port, srv->target, r.ttl, r.cache_flush);
    } else if (const auto* a = std::get_if<AData>(&r.data)) {
      out.AddA(Section::kAnswer, r.name, a->address, r.ttl, r.cache_flush);
    }
  }
  if (out.empty() || out.size() > kMaxMessage) return;
  Message back;
  Check(ReadMessage(out.Finish(), &back) == ReadError::kNone);
  std::size_t i = 0;
  for (const Record& r : m.records) {
    if (std::holds_alternative<OtherData>(r.data)) continue;
    Check(i < back.records.size());
    Check(back.records[i].name.labels == r.name.labels && back.records[i].ttl == r.ttl);
    if (const auto* srv = std::get_if<SrvData>(&r.data)) {
      const auto& b = std::get<SrvData>(back.records[i].data);
      Check(b.port == srv->port && b.target.labels == srv->target.labels);
    }
    if (const auto* a = std::get_if<AData>(&r.data))
      Check(std::get<AData>(back.records[i].data).address == a->address);
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Message m;
  if (ReadMessage(std::span(data, size), &m) != ReadError::kNone) {
    Check(m.questions.empty() && m.records.empty());
    return 0;
  }
  Check(m.questions.size() * 5 + m.records.size() * 11 <= size);
  for (const Question& q : m.questions) CheckName(q.name);
  for (const Record& r : m.records) {
    CheckName(r.name);
    if (const auto* srv = std::get_if<SrvData>(&r.data)) {
      Check(srv->port != 0);
      CheckName(srv->target);
    }
    if (const auto* ptr = std::get_if<PtrData>(&r.data)) CheckName(ptr->target);
  }
  RoundTrip(m);

  // The browse takes it as a response whatever its QR bit says, twice, as
  // when one gateway is heard on two interfaces: nothing is listed twice.
  m.response = true;
  nivar::BrowseState state;
  std::vector<nivar::BrowseState::Gateway> found;
  state.Take(m, &found);
  const std::size_t first = found.size();
  state.Take(m, &found);
  Check(found.size() == first);
  Check(state.services() <= 256);
  Check(state.listed() == found.size() && state.listed() <= nivar::BrowseState::kMaxListed);
  // What the page shows of a name: valid UTF-8, no NUL, whatever the bytes.
  for (const auto& g : found)
    Check(nivar::IsValidUtf8(g.name) && g.name.find('\0') == std::string::npos);
  for (const Record& r : m.records)
    for (const std::string& label : r.name.labels) {
      const std::string shown = nivar::VisibleText(label);
      Check(nivar::IsValidUtf8(shown) && shown.find('\0') == std::string::npos);
    }
  for (const auto& query : state.Due(nivar::BrowseState::Clock::now())) Check(query.size() <= 1400);
  return 0;
}
