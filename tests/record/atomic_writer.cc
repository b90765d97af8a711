// A helper for the atomic-save test: writes `file` again and again, each
// time whole with one letter repeated, saying on its output when each write
// starts, until it is killed.

#include <cstdio>
#include <string>

#include "protocol/path_text.h"
#include "record/atomic_files.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = nivar::testing::Utf8Arguments(argc, argv);
  if (args.size() != 3) return 2;
  const auto file = nivar::PathOf(args[1]);
  const std::size_t size = std::stoul(args[2]);
  for (unsigned n = 0;; ++n) {
    std::printf("writing %u\n", n);
    std::fflush(stdout);
    std::string err;
    if (!nivar::WriteFileAtomic(file, std::string(size, static_cast<char>('a' + n % 26)), &err)) {
      std::printf("failed: %s\n", err.c_str());
      return 1;
    }
  }
}
