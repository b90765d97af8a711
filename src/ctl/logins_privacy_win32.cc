#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "ctl/logins_privacy.h"
#include "protocol/wide_text.h"
#include "record/win32_files.h"

// What mode bits 077 are on Linux, the file's access list is here: any
// entry that lets an account other than the file's owner (and the two that
// can read every file anyway, SYSTEM and the Administrators, as root can on
// Linux) read or change the file makes it not private. A file kept in the
// user's own folders is private by the permissions it inherits; one copied
// to a shared folder usually lets "Users" read it, and is refused.

namespace nivar::ctl {
namespace {

// The rights that reach the file's passwords or change them.
constexpr ACCESS_MASK kReaching = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_READ | GENERIC_WRITE | GENERIC_ALL;

bool IsSid(PSID sid, const wchar_t* text) {
  PSID known = nullptr;
  if (!ConvertStringSidToSidW(text, &known)) return false;
  const bool same = EqualSid(sid, known) != 0;
  LocalFree(known);
  return same;
}

std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return Utf8Of(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "another account";
  std::string out = Utf8Of(text);
  LocalFree(text);
  return out;
}

}  // namespace

std::string NotPrivateReason(NativeFile file, const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return win32::ErrorText(error);
  const std::wstring me = win32::CurrentUserSid();
  std::string who;
  if (dacl == nullptr) {
    who = "everyone";  // no access list at all lets anyone in
  } else {
    for (DWORD i = 0; i < dacl->AceCount && who.empty(); ++i) {
      void* raw = nullptr;
      if (!GetAce(dacl, i, &raw)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(raw);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
        continue;
      auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
      if ((ace->Mask & kReaching) == 0) continue;
      PSID sid = &ace->SidStart;
      if ((owner && EqualSid(sid, owner)) || (!me.empty() && IsSid(sid, me.c_str())) ||
          IsSid(sid, L"S-1-5-18") || IsSid(sid, L"S-1-5-32-544") || IsSid(sid, L"S-1-3-4"))
        continue;
      who = AccountName(sid);
    }
  }
  LocalFree(descriptor);
  if (who.empty()) return "";
  return "its permissions let " + who + " at its passwords; only its owner may read it (icacls \"" +
         path + "\" /inheritance:r /grant:r \"%USERNAME%:F\")";
}

}  // namespace nivar::ctl
