#include "record/session_log.h"

#include <ctime>

#include "protocol/wire.h"
#include "record/mask.h"

namespace nivar {
namespace {

// What an entry costs beyond its text, so that a flood of empty notes is
// bounded too.
constexpr std::size_t kEntryCost = 64;

std::size_t CostOf(const LogEntry& e) { return e.text.size() + kEntryCost; }

// "2026-12-15T19:14:44.123Z"; times before 1970 round down like any other.
std::string UtcMillis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(time);
  const auto s = floor<seconds>(ms);
  const std::time_t t = system_clock::to_time_t(system_clock::time_point(s));
  std::tm tm{};
  gmtime_r(&t, &tm);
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

SessionLog::SessionLog(std::size_t limit_bytes) : limit_(limit_bytes) {}

void SessionLog::Add(std::string_view link, std::string_view direction, std::string_view text) {
  AddAt(std::chrono::system_clock::now(), link, direction, text);
}

void SessionLog::AddAt(std::chrono::system_clock::time_point time, std::string_view link,
                       std::string_view direction, std::string_view text) {
  // Masking runs outside the lock: it is the costly part, and it needs
  // nothing shared.
  LogEntry entry{time, std::string(link), std::string(direction), MaskSecrets(text)};
  // One text larger than the whole log keeps its beginning, so the log
  // still shows that it came and what it started with.
  const std::size_t room = limit_ > kEntryCost ? limit_ - kEntryCost : 0;
  if (entry.text.size() > room) {
    const std::string note = " [cut: " + std::to_string(entry.text.size()) + " bytes in all]";
    entry.text.resize(room > note.size() ? room - note.size() : 0);
    entry.text += note;
  }
  std::lock_guard<std::mutex> lock(mu_);
  bytes_ += CostOf(entry);
  entries_.push_back(std::move(entry));
  while (bytes_ > limit_ && entries_.size() > 1) {
    bytes_ -= CostOf(entries_.front());
    entries_.pop_front();
    ++dropped_;
  }
}

std::vector<LogEntry> SessionLog::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {entries_.begin(), entries_.end()};
}

std::size_t SessionLog::dropped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_;
}

std::string SessionLog::ToJsonLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  out.reserve(bytes_ + entries_.size() * 64);
  if (dropped_ > 0) out += "{\"dropped\":" + std::to_string(dropped_) + "}\n";
  for (const auto& e : entries_) {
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
