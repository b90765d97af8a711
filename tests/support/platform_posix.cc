/*
 * Makes the fixtures mostly with one POSIX call apiece, while both ways of running a program share
 * Spawn, which forks, executes and hands back a pid with the reading end of a pipe. StartChild
 * wraps that pair in an object that is read line by line and can be killed at any point.
 * RunProgram drains the pipe itself, then collects the exit status. Either way the pid is waited
 * for, so that no zombie outlives the test.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "support/platform.h"

namespace nivar::testing {

std::filesystem::path MakeTempFolder(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so they must end the name and the string must be
  // writable.
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).native();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& at) {
  return ::symlink(target.c_str(), at.c_str()) == 0;
}

bool CanLinkFiles() { return true; }

bool CanLinkFolders() { return true; }

bool KeepsPrivacy() { return true; }

std::string ErrorWords(FileError error) {
  switch (error) {
    case FileError::kNoFolder:
      return std::strerror(ENOENT);
    case FileError::kParentIsAFile:
      return std::strerror(ENOTDIR);
    case FileError::kNameTooLong:
      return std::strerror(ENAMETOOLONG);
    case FileError::kTargetIsAFolder:
      return std::strerror(EISDIR);
  }
  return "";
}

bool MakeFifo(const std::filesystem::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }

bool CanMakeFifo() { return true; }

unsigned Mode(const std::filesystem::path& p) {
  // Zeroed first, so that a path stat fails on yields 0 instead of stray bits.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file-type bits and keeps the permissions with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

bool SetMode(const std::filesystem::path& p, unsigned mode) {
  return ::chmod(p.c_str(), static_cast<mode_t>(mode)) == 0;
}

namespace {

class PosixChild : public Child {
 public:
  PosixChild(pid_t pid, int out) : pid_(pid), out_(::fdopen(out, "r")) {}
  ~PosixChild() override {
    Kill();
    if (out_) std::fclose(out_);
  }
  std::optional<std::string> ReadLine() override {
    std::string line;
    // Text without a closing line break is not handed out: after "one\ntw" and the child's end,
    // the caller gets "one", then nullopt.
    for (int c; out_ && (c = std::fgetc(out_)) != EOF;) {
      if (c == '\n') return line;
      line += static_cast<char>(c);
    }
    return std::nullopt;
  }
  void Kill() override {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process; -1 turns a later Kill, the
    // destructor's included, into a no-op.
    pid_ = -1;
  }

 private:
  pid_t pid_;
  FILE* out_;
};

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

// Starts `program` with `args`, its standard output (and, when asked, its
// standard error) into a pipe; the child's pid and the pipe's reading end,
// or pid -1.
std::pair<pid_t, int> Spawn(const std::filesystem::path& program,
                            const std::vector<std::string>& args, bool with_errors) {
  int pipe_fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes lack
  // the flag and stay open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, -1};
  std::vector<std::string> words{program.native()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into `words`, which must not change or go away before execv.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (with_errors) ::dup2(pipe_fds[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return {-1, -1};
  }
  return {pid, pipe_fds[0]};
}

}  // namespace

std::unique_ptr<Child> StartChild(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
  const auto [pid, out] = Spawn(program, args, false);
  if (pid < 0) return nullptr;
  return std::make_unique<PosixChild>(pid, out);
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ProgramRun run;
  const auto [pid, out] = Spawn(program, args, true);
  if (pid < 0) return run;
  char buf[4096];
  // Read to the end before waiting: a child that fills the pipe would block, and waitpid with it.
  for (ssize_t n; (n = ::read(out, buf, sizeof buf)) != 0;) {
    if (n > 0) {
      run.output.append(buf, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(out);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a signal there is no exit status, and exit_code keeps its -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace nivar::testing
