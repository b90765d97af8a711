/*
 * Reads a backup folder back, checking as it goes. ReadBackup takes the files in a fixed order,
 * manifest first, and gives up at the first failure. Each file passes through one shared buffer,
 * `text`: ReadCappedFile fills it, ParseManifest or CheckStartupReply judges it, and it is then
 * moved or split into the BackupContents. The contents of plant-file.bin and sent.jsonl are taken
 * without such a check.
 */
#include "record/backup_reader.h"

#include "protocol/controllers.h"
#include "protocol/json_reader.h"
#include "protocol/wire.h"
#include "record/capped_file.h"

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

bool CheckStartupReply(int cmd, std::string_view text, std::string* err) {
  const std::string name = "startup/" + std::to_string(cmd) + ".json";
  if (cmd == 11) {
    // Only the verdict counts here; the callback discards the strings the decoder hands it.
    if (JsonDecodeChunk(text, nullptr, [](const std::string&) {})) return true;
    *err = name + " does not hold a controller list";
    return false;
  }
  Json reply;
  if (ParseJson(text, reply) && reply.is_object()) return true;
  *err = name + " is not a reply of the gateway";
  return false;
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
    if (err) *err = "The folder " + folder.string() + " cannot be restored: " + why + ".";
    return std::nullopt;
  };
  std::error_code ec;
  // With an error_code this does not throw; a path that is missing or cannot be looked up is
  // reported as not a folder.
  if (!fs::is_directory(folder, ec)) return fail("it is not a folder");

  BackupContents contents;
  contents.folder = folder;
  std::string text, why;
  // Reads one file: false (having failed) when it is there but unreadable,
  // or missing while `required`.
  const auto read = [&](const std::string& name, bool required, bool* found) {
    *found = false;
    switch (ReadCappedFile(folder / name, kMaxBackupFileBytes, &text, &why)) {
      case CappedRead::kOk:
        *found = true;
        return true;
      // ReadCappedFile returns here without clearing `text`, which may still hold the file before.
      // Callers of an optional file must look at `found` before they use it.
      case CappedRead::kMissing:
        if (required) why = name == "manifest.json" ? "no manifest.json" : name + " is missing";
        return !required;
      case CappedRead::kFailed:
        why = name + " cannot be read: " + why;
        return false;
    }
    return false;
  };

  bool found = false;
  if (!read("manifest.json", true, &found)) return fail(why);
  if (!ParseManifest(text, &contents, &why)) return fail(why);

  for (const int cmd : kRequiredReplies) {
    if (!read("startup/" + std::to_string(cmd) + ".json", true, &found)) return fail(why);
    if (!CheckStartupReply(cmd, text, &why)) return fail(why);
    // `text` can be used again after the move, since ReadCappedFile clears it before it appends.
    contents.startup[cmd] = std::move(text);
  }
  // An absent reply gets no entry in `startup`, matching Create, which writes no file for an empty
  // text. One that is present but malformed still fails the whole backup.
  for (const int cmd : kOptionalReplies) {
    if (!read("startup/" + std::to_string(cmd) + ".json", false, &found)) return fail(why);
    if (!found) continue;
    if (!CheckStartupReply(cmd, text, &why)) return fail(why);
    contents.startup[cmd] = std::move(text);
  }

  if (!read("plant-file.bin", false, &found)) return fail(why);
  if (found) contents.plant_file = std::move(text);
  if (!read("sent.jsonl", false, &found)) return fail(why);
  if (found) contents.sent = SplitSent(text);
  return contents;
}

}  // namespace nivar
