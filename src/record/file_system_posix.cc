#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "protocol/path_text.h"
#include "record/file_system.h"

// The POSIX steps: open(2) with O_EXCL and mode 0600, mkdir(2) with 0700,
// fsync(2) of files and of the folders that hold them, rename(2).

namespace nivar::files {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;

bool Fail(std::string* err, int error, const char* doing, const fs::path& path) {
  if (err) *err = Failure(std::strerror(error), doing, path);
  return false;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a write the system deferred can still say it failed.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteNewFile(const fs::path& file, std::string_view bytes, std::string* err) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Fail(err, errno, "making", file);
  if (!WriteAll(fd.get(), bytes)) return Fail(err, errno, "writing", file);
  if (::fsync(fd.get()) != 0) return Fail(err, errno, "syncing", file);
  if (fd.Close() != 0) return Fail(err, errno, "closing", file);
  return true;
}

// A folder's entries reach the disk only when the folder itself is synced.
bool SyncFolder(const fs::path& folder, std::string* err) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(err, errno, "opening", folder);
  if (::fsync(fd.get()) != 0) return Fail(err, errno, "syncing", folder);
  return true;
}

bool MakeFolder(const fs::path& folder, bool* made, std::string* err) {
  *made = ::mkdir(folder.c_str(), kFolderMode) == 0;
  if (*made) return true;
  const int error = errno;
  struct stat st;
  if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return Fail(err, error == EEXIST ? ENOTDIR : error, "making", folder);
}

bool MakeTempFolder(const fs::path& parent, const std::string& prefix, fs::path* made,
                    std::string* err) {
  std::string temp = (parent / (prefix + "XXXXXX")).native();
  if (::mkdtemp(temp.data()) == nullptr) {  // mode 0700
    return Fail(err, errno, "making a folder in", parent);
  }
  *made = temp;
  return true;
}

bool WriteInPlace(const fs::path& file, std::string_view bytes, std::string* err) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // Hidden, beside the final name so that the rename stays on one file system.
  std::string temp = (folder / ("." + file.filename().native() + ".tmp-XXXXXX")).native();
  const int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0) return Fail(err, errno, "making a file in", folder);
  Fd fd(raw);
  bool ok = WriteAll(fd.get(), bytes) || Fail(err, errno, "writing", temp);
  ok = ok && (::fsync(fd.get()) == 0 || Fail(err, errno, "syncing", temp));
  ok = ok && (fd.Close() == 0 || Fail(err, errno, "closing", temp));
  ok = ok && (::rename(temp.c_str(), file.c_str()) == 0 || Fail(err, errno, "renaming to", file));
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The new file is in place; a folder that cannot be synced is still
  // reported, since a crash now could bring the old one back.
  return SyncFolder(folder, err);
}

// renameat2(RENAME_NOREPLACE) refuses a `to` that exists even as an empty
// folder, which rename(2) would silently replace. Falls back to a check and
// a rename on file systems that cannot refuse in one step.
Rename RenameNoReplace(const fs::path& from, const fs::path& to, std::string* err) {
  int error = 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return Rename::kDone;
  error = errno;
  if (error == EINVAL || error == ENOSYS) {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return Rename::kTaken;
    error = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (error == 0) return Rename::kDone;
  if (error == EEXIST) return Rename::kTaken;
  Fail(err, error, "renaming to", to);
  return Rename::kFailed;
}

bool MakePrivate(const fs::path& folder, std::string* err) {
  if (::chmod(folder.c_str(), 0700) == 0) return true;
  if (err) *err = "cannot make " + TextOf(folder) + " private: " + std::strerror(errno);
  return false;
}

bool RemoveFile(const fs::path& file, std::string* err) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  if (err) *err = "cannot remove " + TextOf(file) + ": " + std::strerror(errno);
  return false;
}

}  // namespace nivar::files
