#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with all it holds when the test ends.

#include <filesystem>
#include <string>
#include <system_error>

#include "support/platform.h"

namespace nivar::testing {

/// A folder of the test's own, so that nothing a test writes lands in the
/// user's folders or in another test's. Used wherever a test writes files.
class TempFolder {
 public:
  TempFolder() : path_(MakeTempFolder("nivar-test-")) {}
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// Empty when no folder could be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nivar::testing
