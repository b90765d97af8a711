#include <windows.h>

#include <string>

#include "app/blank_icon.h"
#include "protocol/wide_text.h"

namespace nivar {

std::string WriteBlankIconFile() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return "";
  const std::string ico = BlankIcon();
  // A new file of this program's own, as mkstemps makes on Linux: a name
  // that is taken is never opened, the next one is tried.
  const unsigned long seed = GetCurrentProcessId() ^ GetTickCount();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path =
        std::wstring(folder) + L"nivar-icon-" + std::to_wstring(seed + attempt * 7919UL) + L".ico";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return "";
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, ico.data(), static_cast<DWORD>(ico.size()), &written, nullptr) &&
        written == ico.size();
    CloseHandle(file);
    if (!ok) {
      DeleteFileW(path.c_str());
      return "";
    }
    return Utf8Of(path);
  }
  return "";
}

}  // namespace nivar
