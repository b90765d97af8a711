#pragma once
/// Where the drafts live: one file per gateway in one private folder
/// (DraftsHome() in the wizard), each written whole or not at all. A file
/// that cannot be read as the draft it is named for is never applied and
/// never silently dropped: it is renamed aside, so that support can still
/// look at it, and the installer is told.

#include <filesystem>
#include <optional>
#include <string>

#include "record/draft.h"

namespace nivar {

/// What Load found for a gateway.
struct DraftLookup {
  enum class Found {
    kNone,      // no draft for this gateway
    kDraft,     // `draft` is this gateway's
    kSetAside,  // a file was there but unusable; it is now `set_aside`
  };
  Found found = Found::kNone;
  Draft draft;
  std::string reason;               // kSetAside: why, in plain words
  std::filesystem::path set_aside;  // kSetAside: where it went (empty if it could not move)
};

class DraftStore {
 public:
  explicit DraftStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  /// The file of `identity`'s draft.
  std::filesystem::path PathOf(const DraftIdentity& identity) const;

  /// Writes `draft` as its gateway's file: the folder made private (0700),
  /// the file (0600) written atomically. False with the reason in `err`.
  bool Save(const Draft& draft, std::string* err) const;
  /// Removes `identity`'s draft; true when none is left.
  bool Remove(const DraftIdentity& identity, std::string* err) const;
  /// Reads `identity`'s draft. A file that is too large, not a regular file,
  /// unreadable, not a draft, or a draft of another gateway is renamed to
  /// "<name>.corrupt-<UTC>" beside it; `now` names the time.
  DraftLookup Load(const DraftIdentity& identity, std::time_t now) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace nivar
