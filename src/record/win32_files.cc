/*
 * Turns system error codes into text and builds security attributes that grant access to the
 * current user alone. The constructor puts the user's SID into an SDDL string and converts that to
 * a descriptor, which get() and acl() draw on until the destructor frees it. If either step fails,
 * descriptor_ stays null and ok() is false.
 */
#include "record/win32_files.h"

// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "protocol/wide_text.h"

namespace nivar::win32 {

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "Windows error " + std::to_string(error);
  return Utf8Of(wide);
}

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // The first call has no buffer and only learns the size. The SID in TOKEN_USER points into
  // buffer, which must therefore live through the conversion to text.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring out;
  wchar_t* text = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    out = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}

PrivateSecurity::PrivateSecurity() {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return;
  // Protected (P): nothing inherited from above. One entry: full access
  // (FA) for the user, inherited by what is made inside (OICI).
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateSecurity::~PrivateSecurity() {
  if (descriptor_) LocalFree(descriptor_);
}

// The result points into descriptor_, so it must not be freed, nor used after this object is gone.
// It is null when there is no descriptor or no access list in it.
PACL PrivateSecurity::acl() const {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted) ||
      !present)
    return nullptr;
  return acl;
}

}  // namespace nivar::win32
