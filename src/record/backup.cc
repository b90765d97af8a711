/*
 * Turns one gateway's identity, start-up replies and plant file into a backup folder, then keeps
 * that folder up to date while messages are sent. Create fills a FolderBuilder and wraps the
 * published path in a Backup. From then on AppendSent and Put change files in that folder, and
 * AppendSent goes through Put. The text of sent.jsonl is also held in memory, because each append
 * rewrites the whole file.
 */
#include "record/backup.h"

#include <utility>

#include "nivar_version.h"
#include "protocol/path_text.h"
#include "protocol/wire.h"
#include "record/atomic_files.h"
#include "record/backup_reader.h"
#include "record/mask.h"
#include "record/safe_name.h"
#include "record/utc_time.h"

namespace nivar {
namespace {

std::string Manifest(const BackupIdentity& id, std::time_t now) {
  Json m;
  m["format"] = kBackupFormat;
  m["created"] = FormatUtc(now, kUtcText);
  m["plant_name"] = id.plant_name;
  m["serial_code"] = id.serial_code;
  m["mac"] = id.mac;
  m["link"] = id.link;
  m["address"] = id.address;
  m["version"] = id.version.empty() ? std::string(kVersion) : id.version;
  // A gateway's name that is not UTF-8 must not cost the installer the
  // backup; it is kept with U+FFFD where its bytes were.
  return m.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Sent messages are one line each; a line end inside one (which the wizard's
// own writer never makes) becomes a blank, which JSON reads the same.
std::string SentLine(std::string_view message) {
  // Masking comes first, on the message as given. The text "{\n}" ends up as "{ }" plus one line
  // end, so SplitSent reads it back as one message.
  std::string line = MaskSecrets(message);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  return line;
}

}  // namespace

std::optional<Backup> Backup::Create(const std::filesystem::path& root,
                                     const BackupIdentity& identity, const ReplyTexts& startup,
                                     std::string_view plant_file, std::time_t now,
                                     std::string* err) {
  const auto fail = [&](const std::string& why) {
    if (err) {
      *err = root.empty() ? "The backup could not be written: " + why + "."
                          : "The backup could not be written to " + TextOf(root) + ": " + why + ".";
    }
    return std::nullopt;
  };
  if (root.empty()) return fail("there is no home folder to keep it in (HOME is not set)");

  // Two backups of one gateway within the same second get the same name here; Publish then appends
  // "-2".
  const std::string name = SafeName(identity.plant_name) + "-" + SafeName(identity.serial_code) +
                           "-" + FormatUtc(now, kUtcCompact);
  std::string why;
  // Each early return below destroys the builder, which removes the unpublished temporary folder.
  auto builder = FolderBuilder::Begin(root, name, &why);
  if (!builder) return fail(why);
  if (!builder->Add("manifest.json", Manifest(identity, now), &why)) return fail(why);
  for (const auto& [cmd, text] : startup) {
    if (text.empty()) continue;  // not read from this gateway
    if (!builder->Add("startup/" + std::to_string(cmd) + ".json", MaskSecrets(text), &why))
      return fail(why);
  }
  if (!builder->Add("plant-file.bin", plant_file, &why) || !builder->Add("sent.jsonl", "", &why))
    return fail(why);
  // The path comes from Publish, not from root and name, since a suffix may have been added.
  auto folder = builder->Publish(&why);
  if (!folder) return fail(why);
  return Backup(std::move(*folder));
}

bool Backup::AppendSent(std::string_view message, std::string* err) {
  // If 120 bytes are held and a 40-byte line fails to be written, the text is cut from 160 back to
  // 120.
  const std::size_t before = sent_.size();
  sent_ += SentLine(message);
  if (Put("sent.jsonl", sent_, err)) return true;
  sent_.resize(before);  // stays as on disk
  return false;
}

bool Backup::Put(const std::string& name, std::string_view bytes, std::string* err) {
  const std::filesystem::path relative = PathOf(name);
  bool inside = !relative.empty() && !relative.is_absolute();
  for (const auto& part : relative) inside = inside && part != ".." && part != "." && !part.empty();
  // Preset for a refused name, which never reaches the disk; a failed write puts its own reason
  // here.
  std::string why = "\"" + name + "\" is not a name inside it";
  if (inside && WriteFileAtomic(folder_ / relative, bytes, &why)) return true;
  if (err) *err = "The backup folder " + TextOf(folder_) + " could not be updated: " + why + ".";
  return false;
}

}  // namespace nivar
