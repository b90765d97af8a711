#include "record/session_log.h"

#include <algorithm>
#include <ctime>

#include "protocol/calendar.h"
#include "protocol/wire.h"
#include "record/mask.h"

namespace nivar {
namespace {

// What an entry costs beyond its text, so that a flood of empty notes is
// bounded too.
constexpr std::size_t kEntryCost = 64;

std::size_t CostOf(const LogEntry& e) { return e.text.size() + kEntryCost; }

// The poll this thread is making, if any (PollScope).
struct PollMark {
  const SessionLog* log = nullptr;
  std::uint64_t poll = 0;
  std::size_t kind = 0;
};
thread_local PollMark t_poll;

// Names of poll kinds come from the pages' code, a handful; past this many
// the last kind stands for any further ones.
constexpr std::size_t kMaxKinds = 16;

// "2026-12-15T19:14:44.123Z"; times before 1970 round down like any other.
std::string UtcMillis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(time);
  const auto s = floor<seconds>(ms);
  const std::time_t t = system_clock::to_time_t(system_clock::time_point(s));
  std::tm tm{};
  UtcFieldsOf(t, tm);
  char buf[40];
  const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  const auto frac = static_cast<int>((ms - s).count());
  out += '.';
  out += static_cast<char>('0' + frac / 100);
  out += static_cast<char>('0' + frac / 10 % 10);
  out += static_cast<char>('0' + frac % 10);
  out += 'Z';
  return out;
}

}  // namespace

SessionLog::PollScope::PollScope(SessionLog& log, std::string_view kind)
    : outer_log_(t_poll.log), outer_poll_(t_poll.poll), outer_kind_(t_poll.kind) {
  std::lock_guard<std::mutex> lock(log.mu_);
  t_poll = {&log, ++log.next_poll_, log.KindIndex(kind)};
}

SessionLog::PollScope::~PollScope() { t_poll = {outer_log_, outer_poll_, outer_kind_}; }

SessionLog::SessionLog(std::size_t limit_bytes) : limit_(limit_bytes) {}

std::size_t SessionLog::KindIndex(std::string_view kind) {
  for (std::size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i].name == kind) return i;
  if (kinds_.size() == kMaxKinds) return kMaxKinds - 1;
  kinds_.push_back({std::string(kind)});
  return kinds_.size() - 1;
}

void SessionLog::Add(std::string_view link, std::string_view direction, std::string_view text) {
  AddAt(std::chrono::system_clock::now(), link, direction, text);
}

void SessionLog::AddAt(std::chrono::system_clock::time_point time, std::string_view link,
                       std::string_view direction, std::string_view text) {
  // Masking runs outside the lock: it is the costly part, and it needs
  // nothing shared.
  LogEntry entry{time, std::string(link), std::string(direction), MaskSecrets(text)};
  // One text larger than half the log keeps its beginning, so the log
  // still shows that it came and what it started with, and the start of
  // the session and the newest entry always fit together.
  const std::size_t half = limit_ / 2;
  const std::size_t room = half > kEntryCost ? half - kEntryCost : 0;
  if (entry.text.size() > room) {
    const std::string note = " [cut: " + std::to_string(entry.text.size()) + " bytes in all]";
    entry.text.resize(room > note.size() ? room - note.size() : 0);
    entry.text += note;
  }
  const PollMark mark = t_poll.log == this ? t_poll : PollMark{};
  std::lock_guard<std::mutex> lock(mu_);
  Keep({std::move(entry), ++next_seq_, mark.poll, mark.kind});
  Thin();
}

void SessionLog::Keep(Kept kept) {
  const std::size_t cost = CostOf(kept.entry);
  bytes_ += cost;
  newest_seq_ = kept.seq;
  if (kept.poll != 0) {
    // The first poll ends the start of the session.
    start_open_ = false;
    PollKind& kind = kinds_[kept.kind];
    if (kind.first == 0) kind.first = kept.poll;
    kind.latest = kept.poll;
    (kept.poll == kind.first ? first_polls_ : polls_).push_back(std::move(kept));
    return;
  }
  if (start_open_ && start_bytes_ + cost <= limit_ / 2) {
    start_bytes_ += cost;
    start_.push_back(std::move(kept));
    return;
  }
  start_open_ = false;
  others_.push_back(std::move(kept));
}

bool SessionLog::DropOnePoll() {
  auto it = polls_.begin();
  while (it != polls_.end() && it->poll == kinds_[it->kind].latest) ++it;
  if (it == polls_.end()) return false;
  // The whole exchange goes: a reply without its request tells nobody
  // anything.
  const std::uint64_t poll = it->poll;
  if (poll != last_dropped_poll_) ++polls_dropped_;
  last_dropped_poll_ = poll;
  auto end = it;
  for (; end != polls_.end() && end->poll == poll; ++end) {
    bytes_ -= CostOf(end->entry);
    ++dropped_;
  }
  polls_.erase(it, end);
  return true;
}

void SessionLog::Thin() {
  const auto drop_front = [this](auto& entries, bool poll) {
    if (entries.empty() || entries.front().seq == newest_seq_) return false;
    const Kept& front = entries.front();
    bytes_ -= CostOf(front.entry);
    if (poll && front.poll != last_dropped_poll_) ++polls_dropped_;
    if (poll) last_dropped_poll_ = front.poll;
    if (!poll) ++others_dropped_;
    ++dropped_;
    entries.pop_front();
    return true;
  };
  while (bytes_ > limit_) {
    // The polls between the first and the latest of each kind go first,
    // then the oldest entries after the start. Should the start, the first
    // and latest polls and the newest entry still not fit (polls of
    // megabytes), the first and latest polls go too; the start (at most
    // half the limit) and the newest entry (cut to half) always fit.
    if (DropOnePoll() || drop_front(others_, false) || drop_front(first_polls_, true) ||
        drop_front(polls_, true))
      continue;
    break;
  }
}

std::vector<const SessionLog::Kept*> SessionLog::InOrder() const {
  std::vector<const Kept*> all;
  all.reserve(start_.size() + first_polls_.size() + polls_.size() + others_.size());
  for (const auto& k : start_) all.push_back(&k);
  for (const auto& k : first_polls_) all.push_back(&k);
  for (const auto& k : polls_) all.push_back(&k);
  for (const auto& k : others_) all.push_back(&k);
  std::sort(all.begin(), all.end(), [](const Kept* a, const Kept* b) { return a->seq < b->seq; });
  return all;
}

std::vector<LogEntry> SessionLog::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<LogEntry> entries;
  for (const Kept* k : InOrder()) entries.push_back(k->entry);
  return entries;
}

std::size_t SessionLog::dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_;
}

std::size_t SessionLog::polls_dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return polls_dropped_;
}

std::string SessionLog::ToJsonLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto all = InOrder();
  std::string out;
  out.reserve(bytes_ + all.size() * 64);
  if (dropped_ > 0) {
    // Said in words too: whoever opens the file sees first what is missing.
    std::string note = std::to_string(dropped_) +
                       " entries were left out to keep this log within " + std::to_string(limit_) +
                       " bytes";
    if (polls_dropped_ > 0) {
      note += ": " + std::to_string(polls_dropped_) +
              " periodic polls between the first and the latest of each kind (";
      for (std::size_t i = 0; i < kinds_.size(); ++i) note += (i ? ", " : "") + kinds_[i].name;
      note += ")";
    }
    if (others_dropped_ > 0)
      note += std::string(polls_dropped_ > 0 ? ", and " : ": ") + std::to_string(others_dropped_) +
              " other entries, the oldest after the start of the session";
    note += ". The start of the session (up to half that) is kept whole.";
    out += "{\"dropped\":" + std::to_string(dropped_) +
           ",\"polls_dropped\":" + std::to_string(polls_dropped_) +
           ",\"others_dropped\":" + std::to_string(others_dropped_) + ",\"note\":";
    WriteWireString(note, out);
    out += "}\n";
  }
  for (const Kept* k : all) {
    const LogEntry& e = k->entry;
    out += "{\"time\":\"";
    out += UtcMillis(e.time);
    out += "\",\"link\":";
    WriteWireString(e.link, out);
    out += ",\"direction\":";
    WriteWireString(e.direction, out);
    out += ",\"text\":";
    WriteWireString(e.text, out);
    out += "}\n";
  }
  return out;
}

}  // namespace nivar
