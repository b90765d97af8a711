#pragma once
/// The few steps on files that each system does its own way, behind one
/// small interface for the record library's shared code (atomic_files.cc,
/// draft_store.cc): file_system_posix.cc and file_system_win32.cc. Errors
/// come back in the system's own words, ready for a message; the callers
/// add what was being done and to which path.

#include <filesystem>
#include <string>
#include <string_view>

namespace nivar::files {

/// Writes a file that must not exist yet, private to the user, and makes
/// sure it is on disk.
bool WriteNewFile(const std::filesystem::path& file, std::string_view bytes, std::string* err);

/// Makes sure a folder's entries are on disk, where the system needs to be
/// told (Linux: fsync of the folder; Windows: NTFS journals them itself).
bool SyncFolder(const std::filesystem::path& folder, std::string* err);

/// Makes the one folder `folder`, private to the user. True also when it
/// is there already as a folder (`*made` false then).
bool MakeFolder(const std::filesystem::path& folder, bool* made, std::string* err);

/// Makes a new, private folder of a name of its own beginning with `prefix`
/// in `parent`, into `*made`.
bool MakeTempFolder(const std::filesystem::path& parent, const std::string& prefix,
                    std::filesystem::path* made, std::string* err);

/// Writes `bytes` under a temporary name beside `file` and puts it in
/// place of `file` in one step. On failure nothing is left behind.
bool WriteInPlace(const std::filesystem::path& file, std::string_view bytes, std::string* err);

enum class Rename { kDone, kTaken, kFailed };
/// Renames `from` to `to` unless `to` exists (file or folder, even an empty
/// one); `err` only on kFailed.
Rename RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::string* err);

/// Takes the rights of everyone but the user off `folder`, which may have
/// been made by hand, open to others.
bool MakePrivate(const std::filesystem::path& folder, std::string* err);

/// Removes the file `file`; true also when there was none.
bool RemoveFile(const std::filesystem::path& file, std::string* err);

/// "<reason> (<doing> <path>)": how every step's failure reads, the
/// system's reason first, as the installer's message puts it after "could
/// not be written to ...: ".
std::string Failure(const std::string& reason, const char* doing,
                    const std::filesystem::path& path);

}  // namespace nivar::files
