// The USB link against the simulated gateway on a real pseudo-terminal: the
// production Asio I/O path, framing, time-outs, retries and the exchange lock.
// Linux only, as pseudo-terminals are; the choice of port and the closed
// link are usb_port_test.cc's, on every system.

#include "link/usb_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "link/snapshot.h"
#include "protocol/controllers.h"
#include "protocol/protocol.h"
#include "sim/pty_server.h"
#include "support/examples.h"

namespace nivar {
namespace {

using sim::Faults;

constexpr const char* kGatewayHwid = "USB VID:PID=0483:5740 SER=207A3B6 LOCATION=1-1.4:1.0";

// With eight data bits, one start and one stop bit this carries 11520 bytes a second, so 70 kB
// take about 6 s.
constexpr unsigned kLineRate = 115200;

// The port that is not a gateway comes first, so a link that simply took the first entry would not
// reach the simulator.
std::vector<SerialPortInfo> GatewayAt(const std::string& path) {
  return {{"/dev/ttyS0", "built-in", "n/a"}, {path, "gateway", kGatewayHwid}};
}

class UsbLinkTest : public ::testing::Test {
 protected:
  // SetUp calls this after construction has finished, so an override in a derived fixture takes
  // effect.
  virtual const char* StateFile() const { return "small.json"; }

  void SetUp() override {
    std::string err;
    auto model = sim::GatewayModel::FromFile(testing::ExamplePath(StateFile()), &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    server_ = std::make_unique<sim::PtyServer>(*model_);
    ASSERT_TRUE(server_->Start(&err)) << err;
    const std::string path = server_->pty_path();
    ASSERT_TRUE(link_.InitSerial([path] { return GatewayAt(path); }));
  }

  std::vector<std::string> Fatals() {
    std::lock_guard<std::mutex> lock(mu_);
    return fatal_;
  }

  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<sim::PtyServer> server_;
  std::vector<std::string> console_;
  std::mutex mu_;  // the fatal hook may run on any caller's thread
  std::vector<std::string> fatal_;
  UsbLink link_{[this](const std::string& m) {
                  std::lock_guard<std::mutex> lock(mu_);
                  fatal_.push_back(m);
                },
                [this](const std::string& line) { console_.push_back(line); }};
};

TEST_F(UsbLinkTest, ExchangeFramesRequestAndReturnsSecondLine) {
  const std::string reply = link_.WriteCmd(kCmd19);
  auto arg = ReadArg(reply);
  ASSERT_TRUE(arg) << reply;
  EXPECT_EQ((*arg)["plant_name"], "Café Central");
  EXPECT_EQ(reply.back(), '\n');  // handed on with its line end

  const std::string built = WriteWire(Cmd33("Café Central", "nivar123"));
  link_.WriteCmd(built);
  EXPECT_EQ(server_->requests(), (std::vector<std::string>{std::string(kCmd19), built}));
  // The bytes as the gateway received them: prefix, message, CR and no LF.
  EXPECT_EQ(server_->request_lines(),
            (std::vector<std::string>{"js {\"cmd\":19}\r", "js " + built + "\r"}));
  EXPECT_TRUE(console_.empty());
}

TEST_F(UsbLinkTest, ObserverSeesEachMessageUnframedAndEachReply) {
  std::vector<std::pair<std::string, std::string>> seen;
  link_.set_observer([&](std::string_view direction, std::string_view text) {
    seen.emplace_back(direction, text);
  });
  const std::string reply = link_.WriteCmd(kCmd19);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"request", std::string(kCmd19)}));
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"reply", reply}));
}

TEST_F(UsbLinkTest, SilentGatewayGivesEmptyReplyWithoutRetry) {
  Faults f;
  f.silent = true;
  server_->SetFaults(f);
  // Silence counts as an answer and not as a failed attempt: the request goes out once and no
  // "fail" is printed, unlike with a reply that cannot be decoded.
  EXPECT_EQ(link_.WriteCmd(kCmd30), "");
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_TRUE(console_.empty());
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(UsbLinkTest, CutReplyIsReturnedCut) {
  Faults f;
  f.cut = true;
  f.count = 1;
  server_->SetFaults(f);
  const std::string reply = link_.WriteCmd(kCmd19);
  EXPECT_FALSE(reply.empty());
  // The link does not judge whether a reply is complete. The caller finds out when the text does
  // not parse, and no second request is sent.
  EXPECT_FALSE(ReadArg(reply));
  EXPECT_EQ(server_->requests().size(), 1u);
  // The next exchange is paired with its own reply, not the rest of the cut one.
  EXPECT_TRUE(ReadArg(link_.WriteCmd(kCmd10)));
}

TEST_F(UsbLinkTest, UndecodableRepliesAreRetriedThenFatal) {
  Faults f;
  f.invalid_utf8 = true;
  f.count = 2;
  server_->SetFaults(f);
  // Two spoiled replies use up two attempts and the third succeeds, which makes three requests and
  // two "fail" lines.
  EXPECT_TRUE(ReadArg(link_.WriteCmd(kCmd19)));
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail"}));
  EXPECT_EQ(server_->requests().size(), 3u);

  console_.clear();
  f.count = 3;
  server_->SetFaults(f);
  // Three spoiled replies use up every attempt. The count of requests goes from 3 to 6 and then
  // stays there, because a failed link refuses the next command before sending it.
  EXPECT_THROW(link_.WriteCmd(kCmd19), FatalError);
  EXPECT_EQ(console_, (std::vector<std::string>{"fail", "fail", "fail"}));
  EXPECT_EQ(Fatals(), std::vector<std::string>{"Fatal Error 1"});
  EXPECT_EQ(server_->requests().size(), 6u);
  // The lock was released on the fatal path (this would wait forever
  // otherwise), and the link stays failed: no second error, no more traffic.
  EXPECT_THROW(link_.WriteCmd(kCmd10), FatalError);
  EXPECT_EQ(Fatals(), std::vector<std::string>{"Fatal Error 1"});
  EXPECT_EQ(server_->requests().size(), 6u);
}

TEST_F(UsbLinkTest, ConcurrentExchangesEachGetTheirOwnReply) {
  Faults f;
  f.delay = std::chrono::milliseconds(2);
  server_->SetFaults(f);
  constexpr int kRounds = 15;
  // Compares the cmd in each reply with the one asked for, so swapped replies are counted. The
  // threads have a counter each, passed with std::ref because std::thread copies its arguments,
  // and the counters are read only after the joins.
  auto run = [&](std::string_view request, int cmd, int& mismatches) {
    for (int i = 0; i < kRounds; ++i) {
      auto j = ParseReply(link_.WriteCmd(request));
      if (!j || (*j)["cmd"] != cmd) ++mismatches;
    }
  };
  int bad_a = 0, bad_b = 0;
  std::thread a(run, kCmd19, 19, std::ref(bad_a));
  std::thread b(run, kCmd30, 30, std::ref(bad_b));
  a.join();
  b.join();
  EXPECT_EQ(bad_a, 0);
  EXPECT_EQ(bad_b, 0);
  // Two threads of 15 rounds make exactly 30 requests, so no exchange was repeated.
  EXPECT_EQ(server_->requests().size(), 2u * kRounds);
  EXPECT_TRUE(console_.empty());
}

TEST_F(UsbLinkTest, InitialReadsFillTheSnapshot) {
  DeviceSnapshot snap;
  bool prev_disabled = false;
  ReadDeviceUSB(
      link_, snap, [&](const std::string& m) { fatal_.push_back(m); },
      [&] { prev_disabled = true; });
  EXPECT_TRUE(prev_disabled);
  EXPECT_TRUE(fatal_.empty());
  EXPECT_EQ(
      server_->requests(),
      (std::vector<std::string>{std::string(kCmd10), std::string(kCmd19), std::string(kCmd11),
                                std::string(kCmd21), std::string(kCmd13), std::string(kCmd26)}));
  EXPECT_EQ(snap.Jcmd19["plant_name"], "Café Central");
  ASSERT_TRUE(snap.deltatime);
  EXPECT_LE(std::abs(*snap.deltatime), 2);  // the small gateway's clock runs with the PC's
  EXPECT_EQ(snap.Jcmd11Full.get()->records.size(), model_->state()["controllers"].size());
}

TEST_F(UsbLinkTest, UnreadableInitialReplyIsFatalError2) {
  Faults f;
  f.garbage = true;
  f.commands = {21};
  server_->SetFaults(f);
  DeviceSnapshot snap;
  EXPECT_THROW(ReadDeviceUSB(link_, snap, [&](const std::string& m) { fatal_.push_back(m); }),
               FatalError);
  EXPECT_EQ(fatal_, std::vector<std::string>{"Fatal Error 2"});
}

TEST_F(UsbLinkTest, PortIsOpenedAsTheLineNeedsIt) {
  const int fd = link_.native_handle();
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(cfgetispeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);  // no parity, one stop bit
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), 0u);       // no software flow control
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);              // raw bytes
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// The descriptors of this process, by number.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  // Listing the directory opens a descriptor that shows up in its own listing. It is noted here
  // and taken out below, since it is closed again before the caller looks.
  const int own = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
  }
  fds.erase(own);
  closedir(dir);
  return fds;
}

TEST(Descriptors, EveryOneTheLinkAndTheSimulatorOpenIsCloseOnExec) {
  const std::set<int> before = OpenDescriptors();
  std::string err;
  auto model = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  ASSERT_TRUE(model) << err;
  sim::PtyServer server(*model);
  ASSERT_TRUE(server.SetLogFile(::testing::TempDir() + "/usb_link_test.log", &err)) << err;
  ASSERT_TRUE(server.Start(&err)) << err;
  UsbLink link;
  const std::string path = server.pty_path();
  ASSERT_TRUE(link.InitSerial([path] { return GatewayAt(path); }));
  ASSERT_TRUE(ReadArg(link.WriteCmd(kCmd19)));

  int checked = 0;
  for (const int fd : OpenDescriptors()) {
    if (before.count(fd)) continue;
    const int flags = fcntl(fd, F_GETFD);
    char target[256] = {};
    const std::string link_path = "/proc/self/fd/" + std::to_string(fd);
    [[maybe_unused]] auto n = readlink(link_path.c_str(), target, sizeof target - 1);
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd << " (" << target << ")";
    ++checked;
  }
  // The pty master and slave, the wake-up event, the log, the port.
  EXPECT_GE(checked, 5);
}

// A gateway at its real line rate: the 250-controller list is about 70 kB on
// one line, about 6 s on the wire, far longer than one read time-out.
class UsbLinkLineRate : public UsbLinkTest {
 protected:
  const char* StateFile() const override { return "large.json"; }
};

TEST_F(UsbLinkLineRate, LongReplyIsReadWholeAndTheNextExchangeIsInStep) {
  server_->SetLineRate(kLineRate);
  const std::string list_reply = link_.WriteCmd(kCmd11);
  // The line end at the back shows that the read went on to the end of the line and did not return
  // a part of it.
  ASSERT_EQ(list_reply.back(), '\n');
  const auto list = JsonDecodeChunk(list_reply);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->records.size(), 250u);
  EXPECT_EQ(list->records.size(), model_->state()["controllers"].size());

  // Its own reply, not the rest of the list.
  const auto next = ParseReply(link_.WriteCmd(kCmd19));
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["cmd"], 19);
  EXPECT_TRUE(console_.empty());
  EXPECT_TRUE(Fatals().empty());
}

TEST_F(UsbLinkTest, EndlessLineFailsEachAttemptThenFatal) {
  struct Case {
    const char* name;
    unsigned baud;
    LineLimits limits;
  };
  // A cap of 300 ms keeps the case short: three attempts that each run into it take about a
  // second.
  LineLimits short_time;
  short_time.max_time = std::chrono::milliseconds(300);
  const Case cases[] = {
      // As fast as the pty goes: the length cap ends each read.
      {"unpaced, length cap", 0, LineLimits{}},
      // At line rate bytes keep coming within the byte time-out: the time cap
      // ends each read.
      {"line rate, time cap", kLineRate, short_time},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    sim::PtyServer server(*model_);
    ASSERT_TRUE(server.Start(&err)) << err;
    server.SetLineRate(c.baud);
    sim::Faults f;
    f.babble = true;
    server.SetFaults(f);
    std::vector<std::string> console, fatal;
    UsbLink ser([&](const std::string& m) { fatal.push_back(m); },
                [&](const std::string& l) { console.push_back(l); });
    ser.set_line_limits(c.limits);
    const std::string path = server.pty_path();
    ASSERT_TRUE(ser.InitSerial([path] { return GatewayAt(path); }));
    // Hitting either cap counts as a failed attempt like an undecodable reply, so three attempts
    // are followed by a single fatal error. ReadLineUSB takes a request that is already framed,
    // unlike WriteCmd.
    EXPECT_THROW(ser.ReadLineUSB(FrameRequest(kCmd19)), FatalError);
    EXPECT_EQ(console, (std::vector<std::string>{"fail", "fail", "fail"}));
    EXPECT_EQ(fatal, std::vector<std::string>{"Fatal Error 1"});
  }
}

TEST_F(UsbLinkTest, UnpluggedGatewayEndsAtTheNextExchangeOnce) {
  // Pulled between exchanges, or while the gateway is reading a request.
  for (const bool during_exchange : {false, true}) {
    SCOPED_TRACE(during_exchange ? "during an exchange" : "between exchanges");
    std::string err;
    sim::PtyServer server(*model_);
    ASSERT_TRUE(server.Start(&err)) << err;
    std::mutex mu;
    std::vector<std::string> console, fatal;
    UsbLink ser(
        [&](const std::string& m) {
          // Two threads use this link below, so both hooks lock before they touch the shared
          // vectors.
          std::lock_guard<std::mutex> lock(mu);
          fatal.push_back(m);
        },
        [&](const std::string& l) {
          std::lock_guard<std::mutex> lock(mu);
          console.push_back(l);
        });
    const std::string path = server.pty_path();
    ASSERT_TRUE(ser.InitSerial([path] { return GatewayAt(path); }));
    // A good exchange first, so that the failures below come from the unplugging and not from a
    // link that never worked.
    ASSERT_TRUE(ReadArg(ser.ReadLineUSB(FrameRequest(kCmd19))));

    if (during_exchange) {
      sim::Faults f;
      f.unplug = true;
      server.SetFaults(f);
    } else {
      server.Unplug();
    }
    // A timer's poll and a button press both meet the pulled cable.
    auto exchange = [&] { EXPECT_THROW(ser.ReadLineUSB(FrameRequest(kCmd30)), FatalError); };
    // Both threads must get FatalError, yet there are only three "fail" lines and one message in
    // total: the exchange that comes first uses the attempts, and the other finds the link already
    // failed.
    std::thread timer(exchange);
    exchange();
    timer.join();
    EXPECT_EQ(console, (std::vector<std::string>{"fail", "fail", "fail"}));
    EXPECT_EQ(fatal, std::vector<std::string>{"Fatal Error 1"});
    server.Stop();
  }
}

// --- A gateway port that will not open ----------------------------------------

// A child process that holds `device` open under an exclusive lock, as a
// serial terminal or a second wizard does, until the object goes.
class PortHolderProcess {
 public:
  // The child opens and locks the device, reports y or n through the ready pipe, then blocks on
  // the release pipe. The constructor waits for that report, so locked() is settled when it
  // returns. If a pipe cannot be made, or the fork fails, locked() stays false.
  explicit PortHolderProcess(const std::string& device) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls here.
      close(ready[0]);
      // The child must give up its own copy of the write end, or its read below would never see
      // the pipe close and it would not exit.
      close(release[1]);
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
      [[maybe_unused]] auto w = write(ready[1], &ok, 1);
      char c;
      [[maybe_unused]] auto r = read(release[0], &c, 1);
      _exit(0);
    }
    // With the parent's write end closed, the read below returns zero if the child dies without
    // reporting, instead of blocking.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 'n';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~PortHolderProcess() {
    // Closing the pipe is what lets the child exit, so it has to come before the wait; the other
    // way round both would wait forever. Once waitpid returns, the lock is gone.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// The holder is forked without an exec and so keeps this process's name. Reading it from the
// kernel also gives the form the kernel stores, which cuts long names.
std::string OwnCommandName() {
  std::ifstream in("/proc/self/comm");
  std::string comm;
  std::getline(in, comm);
  return comm;
}

TEST(PortProblems, BusyPortNamesTheProcessHoldingIt) {
  std::string err;
  auto model = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
  ASSERT_TRUE(model) << err;
  sim::PtyServer server(*model);
  ASSERT_TRUE(server.Start(&err)) << err;
  const std::string path = server.pty_path();
  std::vector<std::string> console;
  UsbLink ser(nullptr, [&](const std::string& l) { console.push_back(l); });
  {
    PortHolderProcess holder(path);
    ASSERT_TRUE(holder.locked());
    EXPECT_FALSE(ser.InitSerial([path] { return GatewayAt(path); }));
    const auto problem = ser.port_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->device, path);
    EXPECT_EQ(problem->message, path + ", the gateway's port, is in use by another program: \"" +
                                    OwnCommandName() + "\" (process " +
                                    std::to_string(holder.pid()) +
                                    "). Close it first, then try again.");
    EXPECT_EQ(console, std::vector<std::string>{problem->message});
  }
  // Closed: the port opens and the problem is gone.
  EXPECT_TRUE(ser.InitSerial([path] { return GatewayAt(path); }));
  EXPECT_FALSE(ser.port_problem());
  EXPECT_TRUE(ReadArg(ser.ReadLineUSB(FrameRequest(kCmd19))));
}

// A file standing in for a device node, owned by root and `group`.
struct FakeDevice {
  // The stream is a temporary, so the file is written and closed before its owner and mode change.
  // chmod sets the mode exactly, whatever the umask left.
  FakeDevice(const std::string& name, gid_t group, mode_t mode)
      : path(::testing::TempDir() + "/" + name) {
    std::ofstream(path).put('x');
    [[maybe_unused]] auto r = chown(path.c_str(), 0, group);
    chmod(path.c_str(), mode);
  }
  ~FakeDevice() { std::remove(path.c_str()); }
  std::string path;
};

// Returns 0 for an unknown group. That is also root's group id, so callers treat 0 as absent and
// skip the test.
gid_t GroupId(const char* name) {
  const group* g = getgrnam(name);
  return g ? g->gr_gid : 0;
}

TEST(PortProblems, MessagesSayWhatWentWrongAndWhatToDo) {
  if (geteuid() != 0) GTEST_SKIP() << "setting a file's group needs root";
  const gid_t dialout = GroupId("dialout");
  if (dialout == 0) GTEST_SKIP() << "no dialout group";
  // Mode 0660 with this group means that joining the group would help, which the first message
  // suggests. The 0600 file offers no such way.
  const FakeDevice serial_group("ttyFAKE0", dialout, 0660);
  const FakeDevice root_only("ttyFAKE1", 0, 0600);
  const std::string package =
      "install the wizard's package, whose device rule gives the logged-in user access to the "
      "gateway's port.";
  struct Case {
    std::string device;
    int error;
    std::string message;
  };
  const Case cases[] = {
      {serial_group.path, EACCES,
       "You have no access to " + serial_group.path +
           ", the gateway's port. It belongs to the group \"dialout\": add your user to that "
           "group (sudo usermod -aG dialout $USER), then log out and log in again; or " +
           package},
      // No group to join: only the package's rule helps.
      {root_only.path, EPERM,
       "You have no access to " + root_only.path + ", the gateway's port. To fix this, " + package},
      // Nobody this user can see holds it (a root daemon, say).
      {"/nonexistent/ttyACM0", EBUSY,
       "/nonexistent/ttyACM0, the gateway's port, is in use by another program. Find it with: "
       "sudo fuser -v /nonexistent/ttyACM0 ; close it first, then try again."},
      {"/nonexistent/ttyACM0", ENOENT,
       "Cannot open /nonexistent/ttyACM0, the gateway's port: No such file or directory."},
      {"/dev/ttyACM0", EIO, "Cannot open /dev/ttyACM0, the gateway's port: Input/output error."},
  };
  for (const auto& c : cases) {
    // Works from the path and the error number without a failed open before it, so errors that are
    // hard to provoke can be tested. The group named in the message comes from the file itself.
    const PortProblem p = DescribePortProblem(c.device, c.error);
    EXPECT_EQ(p.device, c.device);
    EXPECT_EQ(p.message, c.message) << c.error;
  }
}

TEST(PortProblems, NoAccessIsReportedAndTheNextMatchTried) {
  if (geteuid() != 0) GTEST_SKIP() << "setting a file's group needs root";
  const gid_t dialout = GroupId("dialout");
  if (dialout == 0) GTEST_SKIP() << "no dialout group";
  const FakeDevice port("ttyACM0", dialout, 0660);
  // Root opens anything: the open runs in a child as an ordinary user, as
  // the installer's wizard would. No other thread runs in this test, so the
  // child may use the link freely.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    std::string out;
    // Groups go first and the user id last, because after setuid the process may no longer change
    // its groups. If any step fails, out stays empty and the parent's comparison fails.
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
      std::vector<std::string> console;
      UsbLink ser(nullptr, [&](const std::string& l) { console.push_back(l); });
      const std::string path = port.path;
      const std::string missing = ::testing::TempDir() + "/ttyACM1";
      const bool opened = ser.InitSerial([path, missing] {
        // The missing ttyACM1 is listed first on purpose: only sorting by name makes ttyACM0 the
        // first one tried.
        return std::vector<SerialPortInfo>{{missing, "", kGatewayHwid}, {path, "", kGatewayHwid}};
      });
      out = std::string(opened ? "opened" : "closed") + "\n" +
            (ser.port_problem() ? ser.port_problem()->message : "") + "\n" +
            std::to_string(console.size());
    }
    // A failed expectation in the child would not reach the parent's test run, so the result
    // travels back as text and is checked there.
    [[maybe_unused]] auto w = write(pipefd[1], out.data(), out.size());
    // Leaves at once, so the child neither goes on with the test program nor runs the FakeDevice
    // destructor, which would remove the parent's file.
    _exit(0);
  }
  // The read loop below ends only when no write end is left open, and this is the parent's copy.
  close(pipefd[1]);
  std::string got;
  char buf[1024];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(pipefd[0]);
  waitpid(pid, nullptr, 0);
  // Both refused; the first problem in name order (ttyACM0) is the one kept.
  EXPECT_EQ(got, "closed\n" + DescribePortProblem(port.path, EACCES).message + "\n2");
}

}  // namespace
}  // namespace nivar
