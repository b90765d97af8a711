#include "record/atomic_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace nivar {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;

// "No space left on device (writing /a/b)": the system's reason first, as
// the installer's message puts it after "could not be written to ...: ".
bool Fail(std::string* err, int error, const char* doing, const fs::path& path) {
  if (err) *err = std::string(std::strerror(error)) + " (" + doing + " " + path.string() + ")";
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

// Writes a file that must not exist yet, and syncs it.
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

// Like mkdir -p, with every folder it makes private to the user.
// A path inside a folder: relative, and never climbing out of it.
bool IsInside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative)
    if (part == ".." || part == "." || part.empty()) return false;
  return true;
}

// Renames unless `to` exists (even as an empty folder, which rename(2)
// would silently replace). Falls back to a check and a rename on file
// systems that cannot refuse in one step.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

bool MakeFolders(const fs::path& folder, std::string* err) {
  fs::path sofar;
  for (const auto& part : folder) {
    sofar /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(sofar.c_str(), kFolderMode) == 0) continue;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(sofar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Fail(err, error == EEXIST ? ENOTDIR : error, "making", sofar);
  }
  return true;
}

bool WriteFileAtomic(const fs::path& file, std::string_view bytes, std::string* err) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (!file.has_filename()) return Fail(err, EISDIR, "writing", file);
  // Hidden, beside the final name so that the rename stays on one file system.
  std::string temp = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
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

std::optional<FolderBuilder> FolderBuilder::Begin(const fs::path& parent, const std::string& name,
                                                  std::string* err) {
  if (!IsInside(name) || fs::path(name).has_parent_path()) {
    Fail(err, EINVAL, "naming a folder", name);
    return std::nullopt;
  }
  if (!MakeFolders(parent, err)) return std::nullopt;
  std::string temp = (parent / ("." + name + ".tmp-XXXXXX")).string();
  if (::mkdtemp(temp.data()) == nullptr) {  // mode 0700
    Fail(err, errno, "making a folder in", parent);
    return std::nullopt;
  }
  FolderBuilder b;
  b.parent_ = parent;
  b.temp_ = temp;
  b.name_ = name;
  return b;
}

FolderBuilder::FolderBuilder(FolderBuilder&& o) noexcept
    : parent_(std::move(o.parent_)),
      temp_(std::move(o.temp_)),
      name_(std::move(o.name_)),
      published_(std::exchange(o.published_, true)) {}

FolderBuilder& FolderBuilder::operator=(FolderBuilder&& o) noexcept {
  if (this != &o) {
    if (!published_ && !temp_.empty()) RemoveQuietly(temp_);
    parent_ = std::move(o.parent_);
    temp_ = std::move(o.temp_);
    name_ = std::move(o.name_);
    published_ = std::exchange(o.published_, true);
  }
  return *this;
}

FolderBuilder::~FolderBuilder() {
  if (!published_ && !temp_.empty()) RemoveQuietly(temp_);
}

bool FolderBuilder::Add(const std::string& relative, std::string_view bytes, std::string* err) {
  if (published_) return Fail(err, EROFS, "adding to the published folder", temp_);
  const fs::path rel(relative);
  if (!IsInside(rel)) return Fail(err, EINVAL, "naming a file", rel);
  if (rel.has_parent_path() && !MakeFolders(temp_ / rel.parent_path(), err)) return false;
  return WriteNewFile(temp_ / rel, bytes, err);
}

std::optional<fs::path> FolderBuilder::Publish(std::string* err) {
  if (published_) {
    Fail(err, EALREADY, "publishing", temp_);
    return std::nullopt;
  }
  // Every folder inside first, then the folder itself: their entries are
  // what makes the files findable after a crash.
  std::vector<fs::path> folders;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(temp_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  if (ec) {
    Fail(err, ec.value(), "reading", temp_);
    return std::nullopt;
  }
  folders.push_back(temp_);
  for (const auto& f : folders)
    if (!SyncFolder(f, err)) return std::nullopt;

  fs::path final_path = parent_ / name_;
  int error = RenameNoReplace(temp_, final_path);
  for (int n = 2; error == EEXIST && n <= 999; ++n) {
    final_path = parent_ / (name_ + "-" + std::to_string(n));
    error = RenameNoReplace(temp_, final_path);
  }
  if (error != 0) {
    Fail(err, error, "renaming to", final_path);
    return std::nullopt;
  }
  published_ = true;
  if (!SyncFolder(parent_, err)) {
    // Not known to be on disk: take it back rather than let the caller
    // write to the gateway on a backup that a crash could lose.
    RemoveQuietly(final_path);
    return std::nullopt;
  }
  return final_path;
}

}  // namespace nivar
