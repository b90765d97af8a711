#include "record/atomic_files.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "protocol/path_text.h"
#include "record/file_system.h"

// The steps every system shares; the system's own are in file_system_*.cc.

namespace nivar {

namespace files {

std::string Failure(const std::string& reason, const char* doing,
                    const std::filesystem::path& path) {
  return reason + " (" + doing + " " + TextOf(path) + ")";
}

}  // namespace files

namespace {

namespace fs = std::filesystem;

bool Fail(std::string* err, int error, const char* doing, const fs::path& path) {
  if (err) *err = files::Failure(std::strerror(error), doing, path);
  return false;
}

// A path inside a folder: relative, and never climbing out of it.
bool IsInside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_path()) return false;
  for (const auto& part : relative)
    if (part == ".." || part == "." || part.empty()) return false;
  return true;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

// Like mkdir -p, with every folder it makes private to the user.
bool MakeFolders(const fs::path& folder, std::string* err) {
  fs::path sofar;
  for (const auto& part : folder) {
    sofar /= part;
    // The root ("/", "C:\"), which is there or cannot be made.
    if (part.empty() || !sofar.has_relative_path()) continue;
    bool made = false;
    if (!files::MakeFolder(sofar, &made, err)) return false;
  }
  return true;
}

bool WriteFileAtomic(const fs::path& file, std::string_view bytes, std::string* err) {
  if (!file.has_filename()) return Fail(err, EISDIR, "writing", file);
  return files::WriteInPlace(file, bytes, err);
}

std::optional<FolderBuilder> FolderBuilder::Begin(const fs::path& parent, const std::string& name,
                                                  std::string* err) {
  if (!IsInside(PathOf(name)) || PathOf(name).has_parent_path()) {
    Fail(err, EINVAL, "naming a folder", PathOf(name));
    return std::nullopt;
  }
  if (!MakeFolders(parent, err)) return std::nullopt;
  fs::path temp;
  if (!files::MakeTempFolder(parent, "." + name + ".tmp-", &temp, err)) return std::nullopt;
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
  const fs::path rel = PathOf(relative);
  if (!IsInside(rel)) return Fail(err, EINVAL, "naming a file", rel);
  if (rel.has_parent_path() && !MakeFolders(temp_ / rel.parent_path(), err)) return false;
  return files::WriteNewFile(temp_ / rel, bytes, err);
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
    if (err) *err = files::Failure(ec.message(), "reading", temp_);
    return std::nullopt;
  }
  folders.push_back(temp_);
  for (const auto& f : folders)
    if (!files::SyncFolder(f, err)) return std::nullopt;

  fs::path final_path = parent_ / PathOf(name_);
  files::Rename done = files::RenameNoReplace(temp_, final_path, err);
  for (int n = 2; done == files::Rename::kTaken && n <= 999; ++n) {
    final_path = parent_ / PathOf(name_ + "-" + std::to_string(n));
    done = files::RenameNoReplace(temp_, final_path, err);
  }
  if (done == files::Rename::kTaken) Fail(err, EEXIST, "renaming to", final_path);
  if (done != files::Rename::kDone) return std::nullopt;
  published_ = true;
  if (!files::SyncFolder(parent_, err)) {
    // Not known to be on disk: take it back rather than let the caller
    // write to the gateway on a backup that a crash could lose.
    RemoveQuietly(final_path);
    return std::nullopt;
  }
  return final_path;
}

}  // namespace nivar
