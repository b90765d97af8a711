/*
 * Keeps each gateway's draft in a file named from its identity, so saving, loading and removing
 * all meet at the same path. Saving makes the folder private before it writes. Loading ends in one
 * of three ways: nothing there, a draft whose own identity matches the one asked for, or a file
 * renamed aside with the reason. No state is held beyond the folder path.
 */
#include "record/draft_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/atomic_files.h"
#include "record/capped_file.h"
#include "record/utc_time.h"

namespace nivar {
namespace {

namespace fs = std::filesystem;

// "<name>.corrupt-<UTC>", with "-2", "-3", ... when a file set aside in the
// same second already has the name.
fs::path SetAside(const fs::path& file, std::time_t now) {
  const std::string base = file.string() + ".corrupt-" + FormatUtc(now, kUtcCompact);
  for (int n = 1; n < 100; ++n) {
    const fs::path to = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    // rename would replace a file already there, so a taken name is passed over; lstat counts even
    // a dangling link as taken.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) continue;
    if (::rename(file.c_str(), to.c_str()) == 0) return to;
    return {};
  }
  return {};
}

}  // namespace

fs::path DraftStore::PathOf(const DraftIdentity& identity) const {
  return folder_ / DraftFileName(identity);
}

bool DraftStore::Save(const Draft& draft, std::string* err) const {
  if (!MakeFolders(folder_, err)) return false;
  // The folder may have been made before, by hand, open to others.
  if (::chmod(folder_.c_str(), 0700) != 0) {
    if (err) *err = "cannot make " + folder_.string() + " private: " + std::strerror(errno);
    return false;
  }
  return WriteFileAtomic(PathOf(draft.identity), DraftJson(draft), err);
}

bool DraftStore::Remove(const DraftIdentity& identity, std::string* err) const {
  const fs::path file = PathOf(identity);
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  if (err) *err = "cannot remove " + file.string() + ": " + std::strerror(errno);
  return false;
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
