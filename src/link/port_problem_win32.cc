#include <windows.h>

#include <string_view>

#include "link/port_problem.h"
#include "protocol/wide_text.h"

namespace nivar {

namespace {

// The system's own sentence for `error`, without its line end and full stop.
std::string SystemText(int error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = Utf8Of(std::wstring_view(text, n));
  if (text) LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "system error " + std::to_string(error);
  return out;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string&) { return {}; }

PortProblem DescribePortProblem(const std::string& device, int error) {
  std::string text;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY) {
    // Windows gives a COM port to one program at a time and has no group to
    // join: a refused open means another program has the port.
    text = device +
           ", the gateway's port, is in use by another program: Windows lets one program at a "
           "time use a serial port. Close the program that has it open (a serial terminal, a "
           "second wizard or another tool for the gateway), then try again.";
  } else {
    text = "Cannot open " + device + ", the gateway's port: " + SystemText(error) + ".";
  }
  return {device, text};
}

}  // namespace nivar
