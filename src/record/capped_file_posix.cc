#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "record/capped_file.h"

namespace nivar {

namespace {

// O_NONBLOCK: opening a FIFO with no writer returns at once.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

/// The answer to an open that failed with `error`; with O_NOFOLLOW, ELOOP
/// is the link refused.
CappedRead OpenFailed(int error, bool no_follow, std::string* err) {
  if (error == ENOENT) return CappedRead::kMissing;
  *err = no_follow && error == ELOOP ? "it is a symbolic link" : std::strerror(error);
  return CappedRead::kFailed;
}

/// Reads the file open as `fd`, and closes it.
CappedRead ReadOpen(int fd, std::size_t max_bytes, std::string* bytes, std::string* err,
                    const FileCheck& check) {
  // Checked on the open file, so the file read is the file checked.
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "it is not a file";
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    why = TooLargeText(max_bytes);
  } else if (check) {
    why = check(fd);
  }
  bytes->clear();
  char buf[65536];
  while (why.empty()) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
    } else if (bytes->size() + static_cast<std::size_t>(n) > max_bytes) {
      why = TooLargeText(max_bytes);  // it grew while read
    } else {
      bytes->append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (why.empty()) return CappedRead::kOk;
  *err = why;
  return CappedRead::kFailed;
}

}  // namespace

CappedRead ReadCappedFile(const std::filesystem::path& file, std::size_t max_bytes,
                          std::string* bytes, std::string* err, bool no_follow,
                          const FileCheck& check) {
  const int fd = ::open(file.c_str(), kOpenFlags | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) return OpenFailed(errno, no_follow, err);
  return ReadOpen(fd, max_bytes, bytes, err, check);
}

CappedRead ReadCappedFileAt(const OpenFolder& folder, const std::string& name,
                            std::size_t max_bytes, std::string* bytes, std::string* err) {
  const int fd = ::openat(folder.fd(), name.c_str(), kOpenFlags | O_NOFOLLOW);
  if (fd < 0) return OpenFailed(errno, true, err);
  return ReadOpen(fd, max_bytes, bytes, err, {});
}

}  // namespace nivar
