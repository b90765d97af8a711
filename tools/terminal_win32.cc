#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "protocol/wide_text.h"
#include "terminal.h"

namespace nivarctl {

namespace {

// The console input's mode while the password is typed without echo, so
// that Ctrl-C, Ctrl-Break or a closed console gives the echo back before
// the program ends (the console is shared with the shell that started us).
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;
volatile LONG g_echo_off = 0;

BOOL WINAPI RestoreEcho(DWORD) {
  if (InterlockedCompareExchange(&g_echo_off, 0, 1) == 1) SetConsoleMode(g_input, g_saved_mode);
  return FALSE;  // and on to the default: the program ends
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

std::optional<std::string> ReadTerminalLine(bool hidden) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (hidden) {
    g_input = input;
    g_saved_mode = mode;
    SetConsoleCtrlHandler(RestoreEcho, TRUE);
    InterlockedExchange(&g_echo_off, 1);
    // Line input stays (Enter ends the line, Backspace edits it); only the
    // echo goes.
    SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  }
  // The console's own UTF-16, so a name in any script arrives whole.
  std::wstring line;
  bool ended = false;  // by Enter
  std::vector<wchar_t> buf(256);
  for (;;) {
    DWORD got = 0;
    if (!ReadConsoleW(input, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) || got == 0)
      break;
    line.append(buf.data(), got);
    if (const auto nl = line.find(L'\n'); nl != std::wstring::npos) {
      line.erase(nl);
      ended = true;
      break;
    }
  }
  if (hidden) {
    if (InterlockedCompareExchange(&g_echo_off, 0, 1) == 1) SetConsoleMode(input, mode);
    SetConsoleCtrlHandler(RestoreEcho, FALSE);
    // The Enter that was not echoed: the next output starts on a new line.
    std::cerr << "\n" << std::flush;
  }
  if (!ended) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  // Ctrl-Z alone on a line is the console's end of input.
  if (line == L"\x1a") return std::nullopt;
  return nivar::Utf8Of(line);
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::wstring wide_name = nivar::WideOf(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (n == 0 || n >= size) return n == 0 ? std::optional<std::string>("") : std::nullopt;
  value.resize(n);
  return nivar::Utf8Of(value);
}

}  // namespace nivarctl
