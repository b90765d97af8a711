#pragma once
/// A folder held open, so that what is read from it is read from the folder
/// that was checked, not from whatever its path names later: an O_DIRECTORY
/// file descriptor used with openat/fstatat on Linux; on Windows a handle
/// that keeps the folder (and so every folder above it) from being renamed
/// or removed while it is held, and the path the system resolved it to.
/// Nothing below the folder is followed through a link: on Windows every
/// reparse point (a symbolic link, a junction) counts as one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace nivar {

enum class EntryKind { kFile, kFolder, kLink, kOther, kGone };

struct FolderEntry {
  std::string name;  // UTF-8
  EntryKind kind;
};

class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(OpenFolder&& o) noexcept;
  OpenFolder& operator=(OpenFolder&& o) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  /// Opens `folder`, which may be reached through a link. False with the
  /// system's reason in `why`; `*not_folder` when there is no folder there.
  bool Open(const std::filesystem::path& folder, bool* not_folder, std::string* why);

  /// What `name` in this folder is, a link not followed; kGone when there
  /// is nothing of that name. kOther with the system's reason in `why` when
  /// it cannot be told.
  EntryKind KindOf(const std::string& name, std::string* why) const;

  /// Opens the folder `name` in this one, never through a link (one put
  /// there since KindOf is refused all the same). False with the system's
  /// reason in `why`.
  bool OpenChild(const std::string& name, OpenFolder* out, std::string* why) const;

  /// The entries but "." and "..", at most `most` (one more tells there are
  /// more). False with the system's reason in `why`.
  bool List(std::size_t most, std::vector<FolderEntry>* out, std::string* why) const;

  explicit operator bool() const;

#ifdef _WIN32
  void* handle() const { return handle_; }
  /// The path the system resolved the folder to when it was opened.
  const std::wstring& resolved() const { return resolved_; }

 private:
  void* handle_ = nullptr;
  std::wstring resolved_;
#else
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
#endif
};

}  // namespace nivar
