#include "record/capped_file.h"

// What every system shares; the reads are capped_file_posix.cc and
// capped_file_win32.cc.

namespace nivar {

std::string TooLargeText(std::size_t max_bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20, kKiB = 1024;
  if (max_bytes % kMiB == 0)
    return "it is larger than " + std::to_string(max_bytes / kMiB) + " MiB";
  return "it is larger than " + std::to_string(max_bytes / kKiB) + " KB";
}

}  // namespace nivar
