#pragma once
/// The session log: every request and reply of the session with its time
/// and link, secrets masked, for support. Bounded in memory: past the limit
/// the oldest entries go first.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

struct LogEntry {
  std::chrono::system_clock::time_point time;
  std::string link;       // "usb" or "network"
  std::string direction;  // "request", "reply" or "note"
  std::string text;       // masked (MaskSecrets)
};

/// Shared by every thread that exchanges with the gateway (the UI thread,
/// the status and controller polls): one mutex guards it.
class SessionLog {
 public:
  /// Bytes of text kept; each entry counts 64 bytes more, so that a flood of
  /// empty entries is bounded too.
  static constexpr std::size_t kDefaultLimit = std::size_t{4} << 20;

  explicit SessionLog(std::size_t limit_bytes = kDefaultLimit);

  /// Masks `text` and appends it; drops the oldest entries past the limit.
  void Add(std::string_view link, std::string_view direction, std::string_view text);
  /// Add with a given time (tests, and replies read before the log existed).
  void AddAt(std::chrono::system_clock::time_point time, std::string_view link,
             std::string_view direction, std::string_view text);

  std::vector<LogEntry> Entries() const;
  /// How many entries the limit has dropped so far.
  std::size_t dropped() const;
  /// One JSON object per line: {"time":"2026-12-15T19:14:44.123Z","link":...,
  /// "direction":...,"text":...}, oldest first, preceded by a line
  /// {"dropped":N} when entries were dropped.
  std::string ToJsonLines() const;

 private:
  mutable std::mutex mu_;
  std::deque<LogEntry> entries_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
  const std::size_t limit_;
};

}  // namespace nivar
