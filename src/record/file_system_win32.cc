#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "protocol/path_text.h"
#include "record/file_system.h"
#include "record/win32_files.h"

// The Windows steps: CreateFileW with CREATE_NEW and an owner-only access
// list, FlushFileBuffers, MoveFileExW with MOVEFILE_WRITE_THROUGH (and
// MOVEFILE_REPLACE_EXISTING to put a file in place). NTFS journals a
// folder's entries itself and a write-through move returns once the move is
// on disk, so no folder needs syncing as on Linux.

namespace nivar::files {
namespace {

namespace fs = std::filesystem;

bool Fail(std::string* err, DWORD error, const char* doing, const fs::path& path) {
  if (err) *err = Failure(win32::ErrorText(error), doing, path);
  return false;
}

bool Fail(std::string* err, const char* doing, const fs::path& path) {
  return Fail(err, GetLastError(), doing, path);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), part, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

/// Makes and fills a file that must not exist yet, and flushes it to disk.

bool WriteNew(const fs::path& file, std::string_view bytes, std::string* err) {
  win32::PrivateSecurity security;
  win32::Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return Fail(err, "making", file);
  if (!WriteAll(h.get(), bytes)) return Fail(err, "writing", file);
  if (!FlushFileBuffers(h.get())) return Fail(err, "syncing", file);
  if (!h.Close()) return Fail(err, "closing", file);
  return true;
}

/// Six letters and digits no other run is likely to pick at once; a name
/// taken all the same is tried again.
std::wstring RandomSuffix() {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 35);
  std::wstring out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(gen)];
  return out;
}

constexpr int kTempTries = 100;

// The longest name NTFS (and FAT's long names) keep, in UTF-16 units. A
// longer one is refused in these words on Windows as on Linux; wine's own
// error for it would be "file not found".
constexpr std::size_t kLongestName = 255;

}  // namespace

bool WriteNewFile(const fs::path& file, std::string_view bytes, std::string* err) {
  return WriteNew(file, bytes, err);
}

bool SyncFolder(const fs::path&, std::string*) { return true; }

bool MakeFolder(const fs::path& folder, bool* made, std::string* err) {
  win32::PrivateSecurity security;
  *made = CreateDirectoryW(folder.c_str(), security.get()) != 0;
  if (*made) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return true;
    if (err) *err = Failure(std::strerror(ENOTDIR), "making", folder);
    return false;
  }
  return Fail(err, error, "making", folder);
}

bool MakeTempFolder(const fs::path& parent, const std::string& prefix, fs::path* made,
                    std::string* err) {
  if (PathOf(prefix).native().size() + 6 > kLongestName)
    return Fail(err, ERROR_FILENAME_EXCED_RANGE, "making a folder in", parent);
  win32::PrivateSecurity security;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int i = 0; i < kTempTries && error == ERROR_ALREADY_EXISTS; ++i) {
    const fs::path temp = parent / (PathOf(prefix).native() + RandomSuffix());
    if (CreateDirectoryW(temp.c_str(), security.get())) {
      *made = temp;
      return true;
    }
    error = GetLastError();
  }
  return Fail(err, error, "making a folder in", parent);
}

bool WriteInPlace(const fs::path& file, std::string_view bytes, std::string* err) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(L".");
  // Beside the final name so that the move stays on one volume.
  if (file.filename().native().size() + 12 > kLongestName)
    return Fail(err, ERROR_FILENAME_EXCED_RANGE, "making a file in", folder);
  fs::path temp;
  win32::PrivateSecurity security;
  win32::Handle h;
  DWORD error = ERROR_FILE_EXISTS;
  for (int i = 0; i < kTempTries && !h && error == ERROR_FILE_EXISTS; ++i) {
    temp = folder / (L"." + file.filename().native() + L".tmp-" + RandomSuffix());
    h = win32::Handle(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) error = GetLastError();
  }
  if (!h) return Fail(err, error, "making a file in", folder);
  bool ok = WriteAll(h.get(), bytes) || Fail(err, "writing", temp);
  ok = ok && (FlushFileBuffers(h.get()) || Fail(err, "syncing", temp));
  ok = ok && (h.Close() || Fail(err, "closing", temp));
  // One step: the old file until the move, the new one after it.
  ok = ok && (MoveFileExW(temp.c_str(), file.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
              Fail(err, "renaming to", file));
  if (!ok) {
    h.Close();
    DeleteFileW(temp.c_str());
  }
  return ok;
}

Rename RenameNoReplace(const fs::path& from, const fs::path& to, std::string* err) {
  // Without MOVEFILE_REPLACE_EXISTING a move never replaces anything.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return Rename::kDone;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Rename::kTaken;
  Fail(err, error, "renaming to", to);
  return Rename::kFailed;
}

bool MakePrivate(const fs::path& folder, std::string* err) {
  const win32::PrivateSecurity security;
  DWORD error = ERROR_INVALID_SID;
  if (security.acl() != nullptr) {
    std::wstring name = folder.native();
    error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, security.acl(), nullptr);
  }
  if (error == ERROR_SUCCESS) return true;
  if (err) *err = "cannot make " + TextOf(folder) + " private: " + win32::ErrorText(error);
  return false;
}

bool RemoveFile(const fs::path& file, std::string* err) {
  if (DeleteFileW(file.c_str())) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  if (err) *err = "cannot remove " + TextOf(file) + ": " + win32::ErrorText(error);
  return false;
}

}  // namespace nivar::files
