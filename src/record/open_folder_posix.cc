/*
 * Holds one folder open by its descriptor and looks up entries relative to it, so renaming the
 * folder meanwhile does not redirect the lookups. Open or OpenChild fills fd_; KindOf, OpenChild
 * and List then work from it. Failures are described through why with the text of errno.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "record/open_folder.h"

namespace nivar {
namespace {

// O_NONBLOCK as for files: nothing here may wait.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

EntryKind KindOfMode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISREG(mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

}  // namespace

OpenFolder::OpenFolder(OpenFolder&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

// Swaps, so the descriptor held before is closed when o dies; for `*this = OpenFolder()` that is
// the end of the statement.
OpenFolder& OpenFolder::operator=(OpenFolder&& o) noexcept {
  std::swap(fd_, o.fd_);
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFolder::operator bool() const { return fd_ >= 0; }

bool OpenFolder::Open(const std::filesystem::path& folder, bool* not_folder, std::string* why) {
  *this = OpenFolder();
  fd_ = ::open(folder.c_str(), kFolderFlags);
  if (fd_ >= 0) return true;
  *not_folder = errno == ENOENT || errno == ENOTDIR;
  *why = std::strerror(errno);
  return false;
}

EntryKind OpenFolder::KindOf(const std::string& name, std::string* why) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return KindOfMode(st.st_mode);
  // An absent entry is an answer, kGone, and leaves why alone; other failures give kOther with why
  // set.
  if (errno == ENOENT) return EntryKind::kGone;
  *why = std::strerror(errno);
  return EntryKind::kOther;
}

bool OpenFolder::OpenChild(const std::string& name, OpenFolder* out, std::string* why) const {
  *out = OpenFolder();
  // O_NOFOLLOW: a link put there since the look is refused all the same.
  out->fd_ = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (out->fd_ >= 0) return true;
  *why = std::strerror(errno);
  return false;
}

bool OpenFolder::List(std::size_t most, std::vector<FolderEntry>* out, std::string* why) const {
  out->clear();
  // A reader of its own, so the listing leaves the folder open.
  const int listed = ::dup(fd_);
  DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!dir) {
    *why = std::strerror(errno);
    // fdopendir takes the descriptor over only when it succeeds, and closedir then closes it;
    // after a failure it is still ours.
    if (listed >= 0) ::close(listed);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Checked before adding, so up to most + 1 entries come back: with most = 2 a third is stored
    // and a fourth ends the loop.
    if (out->size() > most) break;
    struct stat st {};
    const EntryKind kind = ::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                               ? KindOfMode(st.st_mode)
                               : EntryKind::kGone;  // gone meanwhile
    out->push_back({name, kind});
  }
  ::closedir(dir);
  return true;
}

}  // namespace nivar
