// nivar-demo --from-backup as the integrator meets it: a folder that is not
// a backup, or one whose replies the simulator cannot hold, ends the demo
// with the reason and status 1 before any window opens; a backup starts the
// wizard against its gateway, with the stand-in password said.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/state_from_backup.h"
#include "support/examples.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/wizard_backup.h"

extern char** environ;

namespace nivar::testing {
namespace {

namespace fs = std::filesystem;

/// The demo running with `args`, its standard output and error in one pipe.
class Demo {
 public:
  /// `home`: the demo's XDG folders go under it, never the user's.
  Demo(std::vector<std::string> args, const fs::path& home) {
    args.insert(args.begin(), NIVAR_DEMO_PATH);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (var.rfind("XDG_DATA_HOME=", 0) != 0 && var.rfind("XDG_STATE_HOME=", 0) != 0)
        env.push_back(var);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Demo() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (fd_ >= 0) ::close(fd_);
  }

  /// Reads the output until it holds `text` or ends; the output so far.
  std::string ReadUntil(const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return output_;
  }
  /// Reads to the end and waits for the exit: the exit status, or -1.
  int Finish() {
    ReadUntil(std::string(1, '\0'));  // never printed: reads to the end
    return Wait();
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  const std::string& output() const { return output_; }

 private:
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

sim::GatewayModel Small() {
  std::string err;
  auto model = sim::GatewayModel::FromFile(ExamplePath("small.json"), &err);
  EXPECT_TRUE(model) << err;
  return std::move(*model);
}

TEST(DemoFromBackup, AFolderItCannotSimulateEndsTheDemoWithTheReason) {
  TempFolder tmp;
  fs::create_directories(tmp.path() / "empty");
  WriteAll(tmp.path() / "a-file", "not a folder");
  sim::GatewayModel gateway = Small();
  const fs::path garbled = WizardBackup(gateway, tmp.path() / "backups", std::time(nullptr));
  WriteAll(garbled / "startup" / "21.json", R"({"cmd":21,"arg":[1]})");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--from-backup", (tmp.path() / "empty").string()},
       1,
       "cannot start the gateway from the backup folder " + (tmp.path() / "empty").string() +
           ": no manifest.json"},
      {{"--from-backup", (tmp.path() / "a-file").string()}, 1, "it is not a folder"},
      {{"--from-backup", (tmp.path() / "missing").string()}, 1, "it is not a folder"},
      {{"--network", "--from-backup", garbled.string()},
       1,
       "cannot start the gateway from the backup folder " + garbled.string() +
           ": startup/21.json is not a settings reply"},
      {{"--from-backup"}, 2, "usage: nivar-demo"},
      {{"--from-backup", garbled.string(), "state.json"}, 2, "not both"},
      {{"--plan-dir"}, 2, "usage: nivar-demo"},
      {{"--help"}, 0, "is \"nivar-demo\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Demo demo(c.args, tmp.path());
    EXPECT_EQ(demo.Finish(), c.status) << demo.output();
    EXPECT_NE(demo.output().find(c.says), std::string::npos) << demo.output();
  }
}

TEST(DemoFromBackup, ABackupStartsTheWizardAgainstItsGateway) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
  TempFolder tmp;
  sim::GatewayModel gateway = Small();
  const fs::path backup = WizardBackup(gateway, tmp.path() / "backups", std::time(nullptr));
  Demo demo({"--from-backup", backup.string(), "--plan-dir", (tmp.path() / "plans").string()},
            tmp.path());
  // The wizard reads the whole gateway, as at a connection.
  const std::string out = demo.ReadUntil(R"({"cmd":26})");
  EXPECT_NE(out.find("the gateway of the backup " + backup.string() + " (Café Central"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(sim::kStandInPassword)), std::string::npos) << out;
  ASSERT_NE(out.find(R"({"cmd":26})"), std::string::npos) << out;
  demo.Signal(SIGTERM);
  demo.Finish();
  // Nothing was written: no plan.
  EXPECT_FALSE(fs::exists(tmp.path() / "plans")) << demo.output();
}

}  // namespace
}  // namespace nivar::testing
