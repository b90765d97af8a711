#include "ctl/backup_report.h"

#include <array>
#include <fstream>
#include <system_error>

#include "apply/apply_sequence.h"
#include "apply/clock_settings.h"
#include "apply/controller_fields.h"
#include "apply/report_fields.h"
#include "link/snapshot.h"
#include "nivar_version.h"
#include "protocol/calendar.h"
#include "protocol/controllers.h"
#include "protocol/gateway_time.h"
#include "protocol/json_members.h"
#include "protocol/json_reader.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "record/atomic_files.h"
#include "record/backup_reader.h"
#include "record/utc_time.h"
#include "report/report_files.h"

namespace nivar::ctl {

namespace {

// The "arg" of the start-up reply to `cmd`, null when absent or unreadable.
Json StartupArg(const BackupContents& b, int cmd) {
  const auto it = b.startup.find(cmd);
  if (it == b.startup.end()) return Json();
  return ReadArg(it->second).value_or(Json());
}

// The strings of a JSON list; none when it is not one.
std::vector<std::string> Strings(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& s : list)
    if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

// The gateway's clock as it reported it when the backup was read.
std::string ClockText(const Json& clock) {
  const std::string raw = ShownText(clock, "rtc_value");
  const auto t = ParseGatewayTime(raw);
  if (!t) return raw;
  std::tm tm{};
  LocalFieldsOf(*t, tm);
  char buf[48];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S", &tm);
  return buf;
}

// One JSON file of the folder (readback.json, report.json), null when it is
// missing, too large or unreadable.
Json FolderJson(const std::filesystem::path& folder, const char* name) {
  std::error_code ec;
  const auto path = folder / name;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return Json();
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxBackupFileBytes) return Json();
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return Json();
  Json doc = Json::parse(text, nullptr, false);
  return doc.is_discarded() ? Json() : doc;
}

// The read-back the folder keeps after a write (readback.json), when it
// reads.
void ReadBack(ReportData& r, const std::filesystem::path& folder) {
  const Json doc = FolderJson(folder, "readback.json");
  if (!doc.is_object()) return;
  r.readback_done = true;
  if (const Json& diffs = MemberOrNull(doc, "differences"); diffs.is_array()) {
    for (const Json& d : diffs) {
      const std::string page = ShownText(d, "page"), field = ShownText(d, "field");
      r.readback_differences.push_back({page.empty() ? field : page + ": " + field,
                                        ShownText(d, "written"), ShownText(d, "read")});
    }
  }
  if (const Json& notes = MemberOrNull(doc, "notes"); notes.is_array()) {
    for (const Json& n : notes)
      if (n.is_string()) r.readback_notes.push_back(n.get<std::string>());
  }
}

}  // namespace

ReportData ReportFromBackup(const BackupContents& b, std::time_t now) {
  ReportData r;
  r.wizard_version = std::string(kVersion);
  r.created = FormatUtc(now);
  r.link = (b.identity.link == "usb" ? "USB (" : "Network (") + b.identity.address + ")";

  const Json plant = StartupArg(b, 19);
  const Json device = StartupArg(b, 10);
  const Json network = StartupArg(b, 21);
  const Json clock_read = StartupArg(b, 13);
  const Json arg36 = StartupArg(b, 36);
  ReportIdentity(r, plant, device, network);
  ReportCloud(r, StartupArg(b, 26));
  r.clock = ClockText(clock_read);

  const std::vector<Json> sent = ParseEach(b.sent);
  // After a write the settings it sent; else the gateway as the backup read it.
  const Json sent14 = LastSentArg(sent, kCmdClock);
  const Json& clock = sent14.is_object() ? sent14 : clock_read;
  ReportClockSettings(r, clock);

  const Json sent22 = LastSentArg(sent, kCmdNetwork);
  ReportNetwork(r, sent22.is_object() ? sent22 : network);
  const Json sent37 = LastSentArg(sent, kCmdModbus);
  ReportModbus(r, sent37.is_object() ? sent37 : arg36, arg36);

  if (!sent.empty()) ReadBack(r, b.folder);
  if (const auto it = b.startup.find(11); it != b.startup.end()) {
    // The gateway before the write; after one that stopped before its
    // read-back, each controller marked with what the write did to it.
    const std::vector<std::string> marks = Strings(MemberOrNull(b.outcome, "controllers"));
    const bool stopped = !sent.empty() && !r.readback_done && !marks.empty();
    if (const auto list = JsonDecodeChunk(it->second))
      ReportControllers(r, *list, stopped ? &marks : nullptr);
  }
  if (!sent.empty()) {
    if (const Json& outcome = b.outcome; outcome.is_object()) {
      r.written = Strings(MemberOrNull(outcome, "accepted"));
      r.write_failed = Strings(MemberOrNull(outcome, "failed"));
      r.write_failure = ShownText(outcome, "failure");
      r.not_sent = Strings(MemberOrNull(outcome, "not_sent"));
    } else {
      // A folder from before the job kept its outcome: every message sent.
      const ApplySequence sequence = SequenceOfMessages(sent);
      r.written = SentLines(sequence, sequence.steps.size());
    }
  }
  // The write's own record wins over what the sent messages suggest: a
  // write that stopped part-way sent fewer steps than the sequence had.
  TakeWriteRecord(FolderJson(b.folder, "report.json"), r);
  r.backup_folder = TextOf(b.folder);
  return r;
}

std::optional<BackupContents> ReadBackupToReport(const std::filesystem::path& folder,
                                                 std::string* err) {
  std::string why;
  auto contents = ReadBackup(folder, &why);
  if (contents) return contents;
  // ReadBackup speaks of a restore; here the folder is only read.
  const std::string restore_words = " cannot be restored: ";
  if (const auto at = why.find(restore_words); at != std::string::npos) {
    why = why.substr(at + restore_words.size());
    if (!why.empty() && why.back() == '.') why.pop_back();
  }
  *err = "not a backup folder: " + why;
  return std::nullopt;
}

bool WriteFolderRecords(Backup& backup, const ReportData& data, const SessionLog& log,
                        std::string* err) {
  return WriteReport(backup.folder(), data, err) &&
         backup.Put("session-log.jsonl", log.ToJsonLines(), err);
}

}  // namespace nivar::ctl
