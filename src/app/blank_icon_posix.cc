/*
 * Fills a uniquely named temporary file with the icon's bytes, leaving no file behind when the
 * write fails.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "app/blank_icon.h"

namespace nivar {

std::string WriteBlankIconFile() {
  std::string path = std::filesystem::temp_directory_path().string() + "/nivar-icon-XXXXXX.ico";
  constexpr int kSuffixLength = 4;  // ".ico"
  // Replaces the X's inside `path` itself, so `path` then names the created file.
  const int fd = ::mkstemps(path.data(), kSuffixLength);
  if (fd < 0) return "";
  const std::string ico = BlankIcon();
  // A short write counts as failure too.
  const bool ok = ::write(fd, ico.data(), ico.size()) == static_cast<ssize_t>(ico.size());
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace nivar
