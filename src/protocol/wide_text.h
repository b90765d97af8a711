#pragma once
/// UTF-8 inside, UTF-16 at every Win32 call: the two conversions the Windows
/// files of each library use. Invalid input converts to U+FFFD, as Windows
/// does with MB_ERR_INVALID_CHARS off; nothing is dropped silently. Windows
/// only.

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace nivar {

inline std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), wide);
  return out;
}

inline std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace nivar

#endif  // _WIN32
