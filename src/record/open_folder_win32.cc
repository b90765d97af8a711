#include <windows.h>

#include <utility>

#include "protocol/wide_text.h"
#include "record/open_folder.h"
#include "record/win32_files.h"

// The folder's handle is opened without FILE_SHARE_DELETE: while it is held
// neither it nor any folder above it can be renamed or removed, so the path
// the system resolved it to (GetFinalPathNameByHandleW, links and junctions
// resolved, in the \\?\ form that has no length limit) names the same
// folder until it is closed. Entries are looked up below that path, never
// through a reparse point.

namespace nivar {
namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

EntryKind KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kOther;
  return EntryKind::kFile;
}

bool Resolve(HANDLE h, std::wstring* out) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < path.size()) {
      path.resize(n);
      *out = std::move(path);
      return true;
    }
    path.assign(n + 1, L'\0');
  }
  return false;
}

}  // namespace

OpenFolder::OpenFolder(OpenFolder&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), resolved_(std::move(o.resolved_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& o) noexcept {
  std::swap(handle_, o.handle_);
  std::swap(resolved_, o.resolved_);
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle_) CloseHandle(handle_);
}

OpenFolder::operator bool() const { return handle_ != nullptr; }

bool OpenFolder::Open(const std::filesystem::path& folder, bool* not_folder, std::string* why) {
  *this = OpenFolder();
  *not_folder = false;
  // Followed: the folder the installer chose may be reached through a link.
  win32::Handle h(CreateFileW(folder.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) {
    const DWORD error = GetLastError();
    *not_folder = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                  error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
    *why = win32::ErrorText(error);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) {
    *why = win32::ErrorText(GetLastError());
    return false;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *not_folder = true;
    *why = "it is not a folder";
    return false;
  }
  if (!Resolve(h.get(), &resolved_)) {
    *why = win32::ErrorText(GetLastError());
    return false;
  }
  handle_ = h.release();
  return true;
}

EntryKind OpenFolder::KindOf(const std::string& name, std::string* why) const {
  // The entry's own attributes: a link's, not its target's.
  const DWORD attributes = GetFileAttributesW((resolved_ + L"\\" + WideOf(name)).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return KindOfAttributes(attributes);
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return EntryKind::kGone;
  *why = win32::ErrorText(error);
  return EntryKind::kOther;
}

bool OpenFolder::OpenChild(const std::string& name, OpenFolder* out, std::string* why) const {
  *out = OpenFolder();
  // The reparse point itself if one was put there since the look: refused.
  win32::Handle h(CreateFileW((resolved_ + L"\\" + WideOf(name)).c_str(), kFolderAccess,
                              kFolderShare, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !GetFileInformationByHandle(h.get(), &info)) {
    *why = win32::ErrorText(GetLastError());
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *why = "it is a symbolic link";
    return false;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "it is not a folder";
    return false;
  }
  if (!Resolve(h.get(), &out->resolved_)) {
    *why = win32::ErrorText(GetLastError());
    return false;
  }
  out->handle_ = h.release();
  return true;
}

bool OpenFolder::List(std::size_t most, std::vector<FolderEntry>* out, std::string* why) const {
  out->clear();
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW((resolved_ + L"\\*").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // not even "." (a drive's root)
    *why = win32::ErrorText(error);
    return false;
  }
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (out->size() > most) break;
    out->push_back({Utf8Of(name), KindOfAttributes(found.dwFileAttributes)});
  } while (FindNextFileW(find, &found));
  if (out->size() <= most && GetLastError() != ERROR_NO_MORE_FILES) {
    *why = win32::ErrorText(GetLastError());
    ok = false;
  }
  FindClose(find);
  return ok;
}

}  // namespace nivar
