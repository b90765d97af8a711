#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "pages/browser_launcher.h"
#include "protocol/wide_text.h"

namespace nivar {

bool OpenInBrowser(const std::string& url) {
  // The shell opens the address with the user's default browser: no command
  // line is built, the address is the one word handed over. Handles of ours
  // are not inherited (none is made inheritable).
  const std::wstring wide = WideOf(url);
  // The shell's handlers may use COM, which the calling thread must have
  // started; a thread that already has it in another mode keeps that.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  // Above 32 is success; the rest are the shell's error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace nivar
