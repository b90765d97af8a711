/*
 * Tells outdated replies by counting writes, not by time. Sent takes the command number from an
 * outgoing message and raises the counter of the read it affects; Keep stores a reply with a
 * counter value, and Stale lists the commands where the two numbers differ. One mutex guards both
 * maps. When a write may overtake a read, call Generation before the read and hand its value to
 * Keep.
 */
#include "link/reply_freshness.h"

#include <cctype>
#include <optional>
#include <utility>

namespace nivar {

namespace {

/// How far into a message its "cmd" member is looked for: every message
/// the wizard builds begins with it.
constexpr std::size_t kCmdWithin = 32;
constexpr int kMaxCmdDigits = 3;

/// The command number of an outgoing message (the program's own text).
std::optional<int> CommandOfMessage(std::string_view message) {
  const std::string_view head = message.substr(0, kCmdWithin);
  std::size_t i = head.find("\"cmd\"");
  if (i == std::string_view::npos) return std::nullopt;
  // Steps over the five characters of "cmd" with its quotes; in {"cmd":12 the colon is skipped
  // next and the digits give 1, then 12.
  i += 5;
  while (i < head.size() && (head[i] == ':' || head[i] == ' ')) ++i;
  int cmd = 0, digits = 0;
  for (; i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])) &&
         digits < kMaxCmdDigits;
       ++i, ++digits)
    cmd = cmd * 10 + (head[i] - '0');
  if (digits == 0) return std::nullopt;
  return cmd;
}

/// The reads whose reply a write of `cmd` changes.
std::vector<int> ReadsWrittenBy(int cmd) {
  switch (cmd) {
    case 12:
      return {11};
    case 14:
      return {13};
    case 20:
    case 27:
      return {19};
    case 22:
      return {21};
    case 37:
      return {36};
    default:
      return {};
  }
}

}  // namespace

void ReplyFreshness::Sent(std::string_view message) {
  const auto cmd = CommandOfMessage(message);
  if (!cmd) return;
  std::lock_guard lock(mu_);
  for (int read : ReadsWrittenBy(*cmd)) ++written_[read];
}

void ReplyFreshness::Keep(int cmd, std::string reply) {
  std::lock_guard lock(mu_);
  const auto it = written_.find(cmd);
  // Looks the counter up here because Generation would lock `mu_` again, and std::mutex is not
  // recursive.
  kept_[cmd] = {std::move(reply), it == written_.end() ? 0 : it->second};
}

void ReplyFreshness::Keep(int cmd, std::string reply, std::uint64_t as_of) {
  std::lock_guard lock(mu_);
  kept_[cmd] = {std::move(reply), as_of};
}

std::uint64_t ReplyFreshness::Generation(int cmd) const {
  std::lock_guard lock(mu_);
  const auto it = written_.find(cmd);
  return it == written_.end() ? 0 : it->second;
}

std::vector<int> ReplyFreshness::Stale(const std::vector<int>& cmds) const {
  std::lock_guard lock(mu_);
  std::vector<int> out;
  for (int cmd : cmds) {
    const auto w = written_.find(cmd);
    // No entry counts as 0 on both sides: a reply read at connection is fresh at 0 and 0, and
    // stale after one write, at 0 and 1.
    const std::uint64_t writes = w == written_.end() ? 0 : w->second;
    const auto k = kept_.find(cmd);
    const std::uint64_t read_at = k == kept_.end() ? 0 : k->second.generation;
    if (read_at != writes) out.push_back(cmd);
  }
  return out;
}

ReplyTexts ReplyFreshness::Kept() const {
  std::lock_guard lock(mu_);
  ReplyTexts out;
  for (const auto& [cmd, kept] : kept_) out[cmd] = kept.text;
  return out;
}

void ReplyFreshness::Reset() {
  std::lock_guard lock(mu_);
  // Both maps go together: a kept generation of 2 against a cleared counter would show as stale.
  written_.clear();
  kept_.clear();
}

}  // namespace nivar
