#include <windows.h>

#include <cstdint>

#include "protocol/wide_text.h"
#include "record/capped_file.h"
#include "record/win32_files.h"

// CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT opens a link (or a
// junction) itself instead of what it points to, as O_NOFOLLOW makes open(2)
// refuse one; the open file's attributes then tell it apart. A device (CON,
// COM1, NUL) or a pipe opens as no disk file and is refused before a read.
// Opening never waits: a pipe with no free instance fails at once.

namespace nivar {

namespace {

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// Reads the open file, checked first on the handle so that the file read
/// is the file checked.
CappedRead ReadOpen(win32::Handle h, bool no_follow, std::size_t max_bytes, std::string* bytes,
                    std::string* err, const FileCheck& check) {
  BY_HANDLE_FILE_INFORMATION info{};
  std::string why;
  if (GetFileType(h.get()) != FILE_TYPE_DISK) {
    why = "it is not a file";
  } else if (!GetFileInformationByHandle(h.get(), &info)) {
    why = win32::ErrorText(GetLastError());
  } else if (no_follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    why = "it is a symbolic link";
  } else if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    why = "it is not a file";
  } else if (((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) > max_bytes) {
    why = TooLargeText(max_bytes);
  } else if (check) {
    why = check(h.get());
  }
  bytes->clear();
  char buf[65536];
  while (why.empty()) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
      why = win32::ErrorText(GetLastError());
    } else if (n == 0) {
      break;
    } else if (bytes->size() + n > max_bytes) {
      why = TooLargeText(max_bytes);  // it grew while read
    } else {
      bytes->append(buf, n);
    }
  }
  if (why.empty()) return CappedRead::kOk;
  *err = why;
  return CappedRead::kFailed;
}

CappedRead Open(const std::wstring& file, bool no_follow, std::size_t max_bytes, std::string* bytes,
                std::string* err, const FileCheck& check) {
  // FILE_FLAG_BACKUP_SEMANTICS: a folder opens too, to be refused as "not a
  // file" as on Linux rather than with "Access is denied".
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN |
                      (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  win32::Handle h(
      CreateFileW(file.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return CappedRead::kMissing;
    *err = win32::ErrorText(error);
    return CappedRead::kFailed;
  }
  return ReadOpen(std::move(h), no_follow, max_bytes, bytes, err, check);
}

}  // namespace

CappedRead ReadCappedFile(const std::filesystem::path& file, std::size_t max_bytes,
                          std::string* bytes, std::string* err, bool no_follow,
                          const FileCheck& check) {
  return Open(file.native(), no_follow, max_bytes, bytes, err, check);
}

CappedRead ReadCappedFileAt(const OpenFolder& folder, const std::string& name,
                            std::size_t max_bytes, std::string* bytes, std::string* err) {
  return Open(folder.resolved() + L"\\" + WideOf(name), true, max_bytes, bytes, err, {});
}

}  // namespace nivar
