#pragma once
/// What the Windows files of the record library (and nivarctl's) share: a
/// handle closed when it goes, the system's words for an error, and the
/// owner-only permissions the Linux files get from modes 0600 and 0700.
/// Windows only.

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nivar::win32 {

/// The system's message for `error` (a GetLastError() value), in UTF-8,
/// without the closing period and line break: "Access is denied".
std::string ErrorText(DWORD error);

/// A handle from CreateFileW or FindFirstFileExW's kin, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  /// Closes now; false when the close itself failed.
  bool Close() {
    if (!*this) return true;
    return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

/// Security attributes that give the user who runs the wizard full control
/// and nobody else any right, not inherited from the folder above: what
/// mode 0600 (files) and 0700 (folders) mean on Linux. Files and folders
/// made inside such a folder inherit it. The Local AppData folder is the
/// user's alone already; this keeps a folder the installer chose elsewhere
/// (a shared disk, C:\backups) just as private.
class PrivateSecurity {
 public:
  PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  ~PrivateSecurity();

  /// For CreateFileW and CreateDirectoryW; nullptr, with ok() false, when
  /// the user's identity could not be read.
  SECURITY_ATTRIBUTES* get() { return ok() ? &attributes_ : nullptr; }
  bool ok() const { return descriptor_ != nullptr; }
  /// The access list alone, for SetSecurityInfo on a folder already there.
  PACL acl() const;

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

/// The current user's SID as text ("S-1-5-21-..."); empty when unknown.
std::wstring CurrentUserSid();

}  // namespace nivar::win32
