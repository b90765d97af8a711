#pragma once
/// The session log: every request and reply of the session with its time
/// and link, secrets masked, for support. Bounded in memory, and what goes
/// first past the limit is what support needs least:
///  - the start of the session (the login and the start-up reads: every
///    entry before the first poll, up to half the limit) is never dropped;
///  - the periodic polls (entries added under a PollScope) are thinned
///    first: the first and the latest poll of each kind stay, those between
///    go, oldest first;
///  - only when the other entries (the writes with their replies, the
///    installer's reads) fill the limit by themselves do the oldest of those
///    after the start go too.
/// Every entry left out is counted, and the saved log says so on its first
/// line.

#include <chrono>
#include <cstddef>
#include <cstdint>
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

  /// Marks one periodic poll: while it lives, whatever this thread adds to
  /// the log is that poll's. The links hand their traffic to the log on the
  /// thread of the exchange, so the page's timer tick that makes the
  /// exchange opens one around it. `kind` names the poll ("status poll
  /// (command 30)"); the first and latest of each kind are kept.
  class PollScope {
   public:
    PollScope(SessionLog& log, std::string_view kind);
    ~PollScope();
    PollScope(const PollScope&) = delete;
    PollScope& operator=(const PollScope&) = delete;

   private:
    const SessionLog* outer_log_;
    std::uint64_t outer_poll_;
    std::size_t outer_kind_;
  };

  /// Masks `text` and appends it; thins the log past the limit.
  void Add(std::string_view link, std::string_view direction, std::string_view text);
  /// Add with a given time (tests, and replies read before the log existed).
  void AddAt(std::chrono::system_clock::time_point time, std::string_view link,
             std::string_view direction, std::string_view text);

  /// What is kept, oldest first.
  std::vector<LogEntry> Entries() const;
  /// How many entries the limit has dropped so far.
  std::size_t dropped() const;
  /// How many polls (whole exchanges) were left out.
  std::size_t polls_dropped() const;
  /// One JSON object per line: {"time":"2026-12-15T19:14:44.123Z","link":...,
  /// "direction":...,"text":...}, oldest first, preceded by a line
  /// {"dropped":N,"polls_dropped":P,"others_dropped":O,"note":"..."} when
  /// entries were dropped, the note saying in words what is missing.
  std::string ToJsonLines() const;

 private:
  struct Kept {
    LogEntry entry;
    std::uint64_t seq;   // order of arrival
    std::uint64_t poll;  // the poll it belongs to; 0: not a poll
    std::size_t kind;    // index in kinds_ (polls only)
  };
  struct PollKind {
    std::string name;
    std::uint64_t first = 0;   // the kind's first poll that logged anything
    std::uint64_t latest = 0;  // and its latest
  };

  std::size_t KindIndex(std::string_view kind);
  void Keep(Kept kept);
  void Thin();
  bool DropOnePoll();
  std::vector<const Kept*> InOrder() const;

  mutable std::mutex mu_;
  std::vector<Kept> start_;       // never dropped
  std::deque<Kept> first_polls_;  // the first poll of each kind
  std::deque<Kept> polls_;        // the later polls, oldest first
  std::deque<Kept> others_;       // everything else after the start
  std::vector<PollKind> kinds_;
  bool start_open_ = true;
  std::size_t start_bytes_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t next_seq_ = 0;
  std::uint64_t next_poll_ = 0;
  std::uint64_t newest_seq_ = 0;
  std::uint64_t last_dropped_poll_ = 0;
  std::size_t dropped_ = 0;
  std::size_t polls_dropped_ = 0;
  std::size_t others_dropped_ = 0;
  const std::size_t limit_;
};

}  // namespace nivar
