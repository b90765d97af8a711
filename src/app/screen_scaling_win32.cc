#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/screen_scaling.h"

namespace nivar {

void MatchScalingToMonitor(tk::Ui& ui, const std::string& window) {
  // The window's own HWND (Tk makes it on asking for its id).
  const std::string id = ui.Call({"winfo", "id", window});
  char* end = nullptr;
  const unsigned long long value = std::strtoull(id.c_str(), &end, 0);
  if (end == id.c_str() || value == 0) return;
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
  const UINT dpi = GetDpiForWindow(hwnd);
  if (dpi == 0) return;
  // 72 points to the inch.
  ui.Call({"tk", "scaling", std::to_string(static_cast<double>(dpi) / 72.0)});
}

}  // namespace nivar
