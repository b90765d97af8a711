// The web browser the selection page's link starts: the system's, with the
// address and none of the wizard's descriptors, or a false result.

#include "pages/browser_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/wait.h"

namespace nivar::testing {
namespace {

using namespace std::chrono_literals;

// The real launcher, with a stand-in xdg-open first on PATH that writes down
// its argument and the descriptors it was given.
TEST(OpenInBrowserTest, StartsTheBrowserWithTheUrlAndNoneOfOurDescriptors) {
  const TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string dir = folder.path().string();
  const std::string out = dir + "/seen";
  const std::string script = dir + "/xdg-open";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\nls /proc/self/fd > '" << out << ".tmp'\necho \"$1\" >> '" << out
      << ".tmp'\nmv '" << out << ".tmp' '" << out << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (dir + ":" + saved).c_str(), 1);

  // A descriptor without close-on-exec, as a library might leave one.
  // A descriptor number of its own, apart from the ones ls opens itself.
  constexpr int kLeakyAtLeast = 50;
  const int leaky = fcntl(STDERR_FILENO, F_DUPFD, kLeakyAtLeast);
  ASSERT_GE(leaky, kLeakyAtLeast);
  const bool started = OpenInBrowser("http://127.0.0.1:8080");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);

  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + kNeverThisLong;
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream f(out);
    if (f) {
      seen.assign(std::istreambuf_iterator<char>(f), {});
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  close(leaky);

  std::istringstream lines(seen);
  std::vector<std::string> words;
  for (std::string w; lines >> w;) words.push_back(w);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "http://127.0.0.1:8080");
  words.pop_back();
  // 0, 1, 2, and the one ls opens to read the directory.
  EXPECT_LE(words.size(), 4u) << seen;
  for (const std::string& fd : words) EXPECT_NE(fd, std::to_string(leaky)) << seen;
}

TEST(OpenInBrowserTest, NoBrowserToStartIsAFalseResult) {
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", "/nonexistent", 1);
  const bool started = OpenInBrowser("http://10.0.0.1");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace nivar::testing
