#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "pages/browser_launcher.h"

extern char** environ;

namespace nivar {

namespace {
constexpr const char* kBrowser = "xdg-open";
}  // namespace

bool OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The browser gets standard input, output and error and nothing else of
  // ours: no gateway socket, no X connection, no multicast socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string program = kBrowser;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, kBrowser, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // xdg-open hands the page to the browser and ends; reap it without
  // holding up the UI.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace nivar
