#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "app/console_log.h"
#include "protocol/wide_text.h"
#include "record/xdg.h"

namespace nivar {

namespace {

constexpr std::uintmax_t kMaxLogBytes = std::uintmax_t{1} << 20;

// Whether standard error leads somewhere: a console, a file or a pipe the
// starter gave.
bool HasStandardError() {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  return err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN;
}

}  // namespace

std::filesystem::path KeepConsoleInLog(const std::string& name) {
  if (HasStandardError()) return {};
  const std::filesystem::path home = DataHome();
  if (home.empty()) return {};
  const std::filesystem::path folder = home / L"nivar-wizard";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return {};
  const std::filesystem::path log = folder / (WideOf(name) + L".log");
  if (std::filesystem::file_size(log, ec) > kMaxLogBytes && !ec) {
    std::filesystem::path old = log;
    old += L".1";
    std::filesystem::rename(log, old, ec);
  }
  // The C streams carry std::cout and std::cerr (synchronised with stdio).
  if (!_wfreopen(log.c_str(), L"a", stderr)) return {};
  if (!_wfreopen(log.c_str(), L"a", stdout)) return {};
  // Each line as it is written: a program that is ended leaves its last
  // lines in the file.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::cerr.clear();
  std::cout.clear();
  return log;
}

}  // namespace nivar
