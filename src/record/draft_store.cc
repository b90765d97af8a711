#include "record/draft_store.h"

#include "protocol/path_text.h"
#include "record/atomic_files.h"
#include "record/capped_file.h"
#include "record/file_system.h"
#include "record/utc_time.h"

namespace nivar {
namespace {

namespace fs = std::filesystem;

// "<name>.corrupt-<UTC>", with "-2", "-3", ... when a file set aside in the
// same second already has the name.
fs::path SetAside(const fs::path& file, std::time_t now) {
  const std::string base = TextOf(file) + ".corrupt-" + FormatUtc(now, kUtcCompact);
  for (int n = 1; n < 100; ++n) {
    const fs::path to = PathOf(n == 1 ? base : base + "-" + std::to_string(n));
    const files::Rename done = files::RenameNoReplace(file, to, nullptr);
    if (done == files::Rename::kTaken) continue;
    return done == files::Rename::kDone ? to : fs::path();
  }
  return {};
}

}  // namespace

fs::path DraftStore::PathOf(const DraftIdentity& identity) const {
  return folder_ / nivar::PathOf(DraftFileName(identity));
}

bool DraftStore::Save(const Draft& draft, std::string* err) const {
  if (!MakeFolders(folder_, err)) return false;
  // The folder may have been made before, by hand, open to others.
  if (!files::MakePrivate(folder_, err)) return false;
  return WriteFileAtomic(PathOf(draft.identity), DraftJson(draft), err);
}

bool DraftStore::Remove(const DraftIdentity& identity, std::string* err) const {
  return files::RemoveFile(PathOf(identity), err);
}

DraftLookup DraftStore::Load(const DraftIdentity& identity, std::time_t now) const {
  DraftLookup out;
  const fs::path file = PathOf(identity);
  std::string bytes, why;
  // A link in the drafts folder is no draft of ours.
  const CappedRead read = ReadCappedFile(file, kMaxDraftBytes, &bytes, &why, /*no_follow=*/true);
  if (read == CappedRead::kMissing) return out;
  if (read == CappedRead::kOk && ReadDraft(bytes, &out.draft, &why)) {
    // The file name proves nothing about a copied or renamed file, so the identity inside must
    // match in both serial code and MAC.
    if (out.draft.identity == identity) {
      out.found = DraftLookup::Found::kDraft;
      return out;
    }
    why = "it belongs to another gateway (serial code \"" + out.draft.identity.serial_code +
          "\", MAC \"" + out.draft.identity.mac + "\")";
  }
  // Clears what a failed read or another gateway's file left behind; the reason above quotes that
  // identity, so it has to be built first.
  out.draft = Draft{};
  out.found = DraftLookup::Found::kSetAside;
  out.reason = why;
  out.set_aside = SetAside(file, now);
  return out;
}

}  // namespace nivar
