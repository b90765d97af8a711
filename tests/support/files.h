#pragma once
// A test's plain reads and writes of whole files and folders, for checking
// what the code under test left on disk.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "protocol/path_text.h"
#include "support/platform.h"

namespace nivar::testing {

/// The bytes of `file`; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

/// The names in `folder`, hidden ones included, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(TextOf(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace nivar::testing
