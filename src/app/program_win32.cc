#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "app/program.h"
#include "protocol/wide_text.h"

namespace nivar {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    // Out of memory, at start: the narrow arguments are better than none.
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(Utf8Of(wide[i]));
  LocalFree(wide);
  return out;
}

void UseUtf8Console() {
  if (GetConsoleWindow()) SetConsoleOutputCP(CP_UTF8);
}

}  // namespace nivar
