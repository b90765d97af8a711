#include "record/backup_reader.h"

#include <utility>

#include "protocol/controllers.h"
#include "protocol/json_reader.h"
#include "protocol/path_text.h"
#include "protocol/wire.h"
#include "record/capped_file.h"
#include "record/open_folder.h"

namespace nivar {
namespace {

namespace fs = std::filesystem;

// The replies the start-up reads keep; the first three are what a restore
// cannot do without (the controllers, the network, the clock's settings).
constexpr int kRequiredReplies[] = {11, 21, 13};
constexpr int kOptionalReplies[] = {10, 19, 26, 30, 36};

// A key that is absent passes and leaves *out as it was, so an identity read from a sparse
// manifest has empty texts. A value of another type, null included, fails.
bool TextMember(const Json& m, const char* key, std::string* out, std::string* err) {
  const auto it = m.find(key);
  if (it == m.end()) return true;
  if (!it->is_string()) {
    *err = std::string("its \"") + key + "\" is not a text";
    return false;
  }
  *out = it->get<std::string>();
  return true;
}

constexpr const char* kStartup = "startup";

/// Opens startup/ below `top`, never through a link. Leaves `out` closed
/// when there is none: its replies are then missing.
bool OpenStartup(const OpenFolder& top, OpenFolder* out, std::string* why) {
  std::string reason;
  switch (top.KindOf(kStartup, &reason)) {
    case EntryKind::kGone:
      return true;
    case EntryKind::kFolder:
      break;
    case EntryKind::kLink:
      *why = std::string(kStartup) + " is a symbolic link";
      return false;
    case EntryKind::kFile:
    case EntryKind::kOther:
      *why = std::string(kStartup) +
             (reason.empty() ? " is not a folder" : " cannot be read: " + reason);
      return false;
  }
  if (top.OpenChild(kStartup, out, &reason)) return true;
  *why = std::string(kStartup) + " cannot be read: " + reason;
  return false;
}

/// Whether `folder` holds only files and folders: a symbolic link would
/// have the restore read (and a later report show) whatever it points to,
/// and a pipe or a device is no file of a backup. `prefix` names the folder
/// in `why` ("startup/").
bool CheckEntries(const OpenFolder& folder, const std::string& prefix, std::string* why) {
  // The folder's own name in a sentence: "it" or "startup".
  const std::string name = prefix.empty() ? "it" : prefix.substr(0, prefix.size() - 1);
  std::vector<FolderEntry> entries;
  std::string reason;
  if (!folder.List(kMaxBackupEntries, &entries, &reason)) {
    *why = "the files in " + name + " cannot be listed: " + reason;
    return false;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i >= kMaxBackupEntries) {
      *why = name + " holds more than " + std::to_string(kMaxBackupEntries) + " files";
      return false;
    }
    switch (entries[i].kind) {
      case EntryKind::kLink:
        *why = prefix + entries[i].name + " is a symbolic link";
        return false;
      case EntryKind::kOther:
        *why = prefix + entries[i].name + " cannot be read: it is not a file";
        return false;
      case EntryKind::kFile:
      case EntryKind::kFolder:
      case EntryKind::kGone:  // gone meanwhile
        break;
    }
  }
  return true;
}

}  // namespace

// `err` is written without a null check, so it must point to a string. On failure `out` may be
// partly filled, with the creation time and the texts before the bad one; ReadBackup then drops
// the whole BackupContents.
bool ParseManifest(std::string_view text, BackupContents* out, std::string* err) {
  Json m;
  if (!ParseJson(text, m) || !m.is_object()) {
    *err = "manifest.json is not readable";
    return false;
  }
  const auto format = m.find("format");
  if (format == m.end() || !format->is_number_integer()) {
    *err = "manifest.json has no format";
    return false;
  }
  // Compared in 64 bits, so that a large number is not cut down to a match: 4294967297 would
  // become 1 in 32 bits.
  if (format->get<std::int64_t>() != kBackupFormat) {
    *err = "manifest.json is of format " + std::to_string(format->get<std::int64_t>()) +
           ", which this wizard does not read";
    return false;
  }
  const auto created = m.find("created");
  if (created == m.end() || !created->is_string()) {
    *err = "manifest.json does not say when the backup was made";
    return false;
  }
  out->created = created->get<std::string>();
  std::string why;
  auto& id = out->identity;
  if (!TextMember(m, "plant_name", &id.plant_name, &why) ||
      !TextMember(m, "serial_code", &id.serial_code, &why) ||
      !TextMember(m, "mac", &id.mac, &why) || !TextMember(m, "link", &id.link, &why) ||
      !TextMember(m, "address", &id.address, &why) ||
      !TextMember(m, "version", &id.version, &why)) {
    *err = "manifest.json is not readable: " + why;
    return false;
  }
  return true;
}

std::vector<std::string> SplitSent(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // "a\r\n\nb" gives "a" and "b": the first line loses its "\r", the second is empty and
    // skipped, and the last needs no line end.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.emplace_back(line);
    // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last line forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<BackupContents> ReadBackup(const fs::path& folder, std::string* err) {
  const auto fail = [&](const std::string& why) {
    if (err) *err = "The folder " + TextOf(folder) + " cannot be restored: " + why + ".";
    return std::nullopt;
  };
  // The folder the installer chose may be reached through a link (backups
  // kept on another disk); nothing below it may be. Every file is opened
  // from the folders opened here, never by its path again.
  std::string why;
  OpenFolder top;
  bool not_folder = false;
  if (!top.Open(folder, &not_folder, &why)) return fail(not_folder ? "it is not a folder" : why);
  OpenFolder startup;
  if (!OpenStartup(top, &startup, &why) || !CheckEntries(top, "", &why) ||
      (startup && !CheckEntries(startup, kStartup + std::string("/"), &why)))
    return fail(why);

  BackupContents contents;
  contents.folder = folder;
  std::string text;
  // Reads one file: false (having failed) when it is there but unreadable,
  // or missing while `required`.
  const auto read = [&](const OpenFolder& in, const std::string& entry, const std::string& name,
                        bool required, bool* found) {
    *found = false;
    const CappedRead result =
        in ? ReadCappedFileAt(in, entry, kMaxBackupFileBytes, &text, &why) : CappedRead::kMissing;
    switch (result) {
      case CappedRead::kOk:
        *found = true;
        return true;
      case CappedRead::kMissing:
        if (required) why = name == "manifest.json" ? "no manifest.json" : name + " is missing";
        return !required;
      case CappedRead::kFailed:
        why = name + " cannot be read: " + why;
        return false;
    }
    return false;
  };
  const auto read_reply = [&](int cmd, bool required, bool* found) {
    const std::string entry = std::to_string(cmd) + ".json";
    return read(startup, entry, kStartup + std::string("/") + entry, required, found);
  };

  bool found = false;
  if (!read(top, "manifest.json", "manifest.json", true, &found)) return fail(why);
  if (!ParseManifest(text, &contents, &why)) return fail(why);

  for (const int cmd : kRequiredReplies) {
    if (!read_reply(cmd, true, &found)) return fail(why);
    if (!CheckStartupReply(cmd, text, &why)) return fail(why);
    contents.startup[cmd] = std::move(text);
  }
  for (const int cmd : kOptionalReplies) {
    if (!read_reply(cmd, false, &found)) return fail(why);
    if (!found) continue;
    if (!CheckStartupReply(cmd, text, &why)) return fail(why);
    contents.startup[cmd] = std::move(text);
  }

  if (!read(top, "plant-file.bin", "plant-file.bin", false, &found)) return fail(why);
  if (found) contents.plant_file = std::move(text);
  if (!read(top, "sent.jsonl", "sent.jsonl", false, &found)) return fail(why);
  if (found) contents.sent = SplitSent(text);
  // The write job's own account of its end follows its messages.
  if (!contents.sent.empty()) {
    Json last = Json::parse(contents.sent.back(), nullptr, false);
    if (last.is_object() && last.contains("outcome")) {
      contents.outcome = std::move(last["outcome"]);
      contents.sent.pop_back();
    }
  }
  return contents;
}

}  // namespace nivar
