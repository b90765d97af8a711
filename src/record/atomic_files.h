#pragma once
/// Files that matter are written whole or not at all: under a temporary name
/// in the same folder, synced, then renamed over the final name, and the
/// folder synced, as git's lock files do.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivar {

/// Writes `bytes` to `file` atomically (mode 0600). False with the reason in
/// `err` when any step fails; `file` is then as it was.
bool WriteFileAtomic(const std::filesystem::path& file, std::string_view bytes, std::string* err);

/// Makes `folder` and any missing parent (mode 0700). False with the reason
/// in `err` when a part cannot be made or is not a folder.
bool MakeFolders(const std::filesystem::path& folder, std::string* err);

/// A new folder built under a temporary name and published whole: nothing
/// at its final name exists until every file in it is on disk.
class FolderBuilder {
 public:
  /// Makes `parent` (and its parents, mode 0700) and a temporary folder in
  /// it for `name`. nullopt with the reason in `err` when it cannot.
  static std::optional<FolderBuilder> Begin(const std::filesystem::path& parent,
                                            const std::string& name, std::string* err);
  FolderBuilder(FolderBuilder&&) noexcept;
  FolderBuilder& operator=(FolderBuilder&&) noexcept;
  /// Removes the temporary folder unless it was published.
  ~FolderBuilder();

  /// Writes one file (`relative` may name a subfolder, which is made) and
  /// syncs it.
  bool Add(const std::string& relative, std::string_view bytes, std::string* err);

  /// Syncs the folder, renames it to its final name (with "-2", "-3", ...
  /// appended when that name is taken) and syncs `parent`. Returns the final
  /// path.
  std::optional<std::filesystem::path> Publish(std::string* err);

 private:
  FolderBuilder() = default;
  std::filesystem::path parent_, temp_;
  std::string name_;
  bool published_ = false;
};

}  // namespace nivar
