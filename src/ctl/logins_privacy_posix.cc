/*
 * Judges a logins file by its mode bits, read from the open descriptor.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ctl/logins_privacy.h"

namespace nivar::ctl {

std::string NotPrivateReason(NativeFile file, const std::string& path) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return std::strerror(errno);
  // Any bit for group or others refuses: 0640 leaves 040, while 0600 leaves 0.
  if ((st.st_mode & 077) == 0) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string("its permissions ") + mode +
         " let group or others at its passwords; only its owner may read it (chmod 600 " + path +
         ")";
}

}  // namespace nivar::ctl
