// The command line and the plant logins: what is refused before any gateway
// is reached, and how a login is found for an address.

#include "ctl/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <utility>

#include "ctl/logins.h"
#include "ctl_fixture.h"
#include "protocol/path_text.h"

namespace nivar::ctl {
namespace {

using testing::CtlRunner;
using testing::CtlTempFolder;

// Checks two layers of the tool. Whole command lines go through CtlRunner, which hands back an
// exit status with standard output and standard error kept apart, while the parsers for options,
// targets and logins are called directly with a string to fill with the reason. Many tests are
// tables whose rows pair an input with a fragment of the expected message, so text around the
// fragment may change but the fragment must stay. A line refused as written ends with kExitUsage;
// one that reads well but whose folder or file fails ends with kExitFailed.
struct UsageCase {
  // The words after the program name, so an empty list is the bare command.
  std::vector<std::string> args;
  std::string says;  // part of the error line
};

TEST(CtlUsageTest, UsageErrorsExitWithTwoAndSayWhat) {
  // The address rows each break one bound: 300 is over the 255 an octet can hold, ports 0 and
  // 70000 lie outside 1 to 65535, and 10.0.0 is an octet short. The --yes and --json rows show
  // that an option one sub-command takes is still refused for another.
  const UsageCase cases[] = {
      {{}, "a sub-command is needed"},
      {{"frobnicate"}, "unknown sub-command \"frobnicate\""},
      {{"backup"}, "a target (or --all) is needed"},
      {{"backup", "10.0.0.300"}, "\"10.0.0.300\" is not a target"},
      {{"backup", "10.0.0.1:0"}, "is not a target"},
      {{"backup", "10.0.0.1:70000"}, "is not a target"},
      {{"backup", "10.0.0"}, "is not a target"},
      {{"backup", "--jobs", "0", "usb"}, "--jobs takes a number from 1"},
      {{"backup", "--jobs"}, "--jobs needs a value"},
      {{"backup", "--wait=-1", "--all"}, "--wait takes seconds"},
      {{"backup", "--yes", "usb"}, "unknown option \"--yes\" for backup"},
      {{"list", "usb"}, "unexpected operand"},
      {{"report"}, "a backup folder is needed"},
      {{"diff", "some/folder"}, "one target is needed"},
      {{"restore", "some/folder", "usb", "10.0.0.1"}, "one target is needed"},
      {{"list", "--json=yes"}, "--json takes no value"},
      // Each says what is wrong with the line, not with something else.
      {{"report", "a", "b"}, "report takes one backup folder: unexpected operand \"b\""},
      {{"list", "10.0.0.1"}, "list takes no operand"},
      {{"backup", "--all", "usb"}, "give it or targets (\"usb\"), not both"},
      {{"backup", "usb", "--all"}, "not both"},
      {{"--version", "extra"}, "--version takes nothing more"},
      {{"list", "--version"}, "--version takes nothing more"},
      {{"report", "dir", "--json"}, "unknown option \"--json\" for report"},
  };
  CtlRunner runner;
  for (const UsageCase& c : cases) {
    const auto r = runner.Run(c.args);
    // The arguments are printed because all rows fail at this same statement, and the status alone
    // would not tell which one it was.
    EXPECT_EQ(r.status, kExitUsage) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Failures found once the line is read name what failed: the folder that is
// no backup, the file that cannot be written.
TEST(CtlUsageTest, FailuresSayWhatIsWrong) {
  CtlTempFolder home;
  struct Case {
    std::vector<std::string> args;
    // `says` must occur in the error and `never` must not: a failed report may not borrow the
    // wording of a refused restore.
    std::string says, never;
  };
  // This path is not created, so the first row meets nothing at all, while the second meets a
  // folder that exists but holds no backup.
  const std::string missing = TextOf(home.path() / "missing");
  const Case cases[] = {
      {{"report", missing}, missing + ": not a backup folder: it is not a folder", "restored"},
      {{"report", TextOf(home.path())}, "not a backup folder: ", "restored"},
  };
  CtlRunner runner;
  for (const Case& c : cases) {
    const auto r = runner.Run(c.args);
    EXPECT_EQ(r.status, kExitFailed) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.never), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A password typed on the command line would stay in the shell's history
// and show in every process listing: no spelling of it is taken, and the
// refusal does not repeat it.
TEST(CtlUsageTest, NoPasswordIsTakenOnTheCommandLine) {
  // The spellings vary on purpose: value as its own word or joined with =, option before or after
  // the operands, even ahead of the sub-command, and names such as --pass that are only close to
  // --password.
  const std::vector<std::vector<std::string>> cases = {
      {"backup", "--password", "s3cr3t", "10.0.0.1"},
      {"backup", "10.0.0.1", "--password=s3cr3t"},
      {"restore", "dir", "10.0.0.1", "--plant-password", "s3cr3t", "--yes"},
      {"--pass", "s3cr3t", "list"},
  };
  CtlRunner runner;
  for (const auto& args : cases) {
    const auto r = runner.Run(args);
    EXPECT_EQ(r.status, kExitUsage) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("no option takes a password"), std::string::npos) << r.err;
    // Both streams are searched at once. Quoting the whole refused word would already fail here,
    // since --password=s3cr3t carries its value with it.
    EXPECT_EQ((r.out + r.err).find("s3cr3t"), std::string::npos);
  }
}

TEST(CtlUsageTest, HelpAndVersionAnswerWithoutAGateway) {
  CtlRunner runner;
  // The verb is a std::string because the + below could not join a literal to a plain char
  // pointer.
  for (const std::string verb : {"list", "backup", "report", "diff", "restore"}) {
    const auto r = runner.Run({verb, "--help"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_TRUE(r.out.starts_with("usage: nivarctl " + verb)) << r.out;
  }
  const auto help = runner.Run({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("restore"), std::string::npos);
  const auto version = runner.Run({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_TRUE(version.out.starts_with("nivarctl ")) << version.out;
}

// Each system names its serial devices its own way: Linux by path, Windows
// by COM port, as nivarctl list shows them there.
constexpr bool kComPorts =
#ifdef _WIN32
    true;
#else
    false;
#endif
// Must be a name this system accepts, as ParseTarget refuses the other system's form.
constexpr const char* kDevice = kComPorts ? "COM3" : "/dev/ttyACM3";

TEST(CtlOptionsTest, ReadsTargetsAndValues) {
  std::string err;
  // Mixes --jobs=2 with --timeout 3 to cover both ways of giving a value. The targets must come
  // out in the order typed.
  const auto o = ParseOptions({"backup", "usb", kDevice, "192.168.1.7:8080", "--jobs=2",
                               "--timeout", "3", "-o", "out", "--expect", "5"},
                              &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->verb, Verb::kBackup);
  ASSERT_EQ(o->targets.size(), 3u);
  EXPECT_EQ(o->targets[0].kind, Target::Kind::kUsb);
  EXPECT_EQ(o->targets[1].kind, Target::Kind::kDevice);
  EXPECT_EQ(o->targets[1].text, kDevice);
  EXPECT_EQ(o->targets[2].kind, Target::Kind::kAddress);
  EXPECT_EQ(o->targets[2].text, "192.168.1.7:8080");
  EXPECT_EQ(o->jobs, 2);
  EXPECT_EQ(o->timeout_seconds, 3);
  EXPECT_EQ(o->output, "out");
  EXPECT_EQ(o->expect, 5);
  // --all stands instead of the targets (with them it is a usage error).
  const auto all = ParseOptions({"backup", "--all", "--expect", "5", "--json"}, &err);
  ASSERT_TRUE(all) << err;
  EXPECT_TRUE(all->all);
  EXPECT_TRUE(all->json);
  // Being empty also shows that the 5 after --expect was read as its value and not as a target.
  EXPECT_TRUE(all->targets.empty());
}

TEST(CtlOptionsTest, ComPortNamesAreWindowsSerialTargets) {
  const std::pair<std::string_view, bool> names[] = {
      {"COM1", true},        {"com7", true},           {"Com256", true},  {"\\\\.\\COM12", true},
      {"\\\\.\\com3", true}, {"COM0", false},          {"COM257", false}, {"COM07", false},
      {"COM", false},        {"COM3x", false},         {"COM-1", false},  {"COM+1", false},
      {"COM 3", false},      {"xCOM3", false},         {"LPT1", false},   {"\\\\?\\COM3", false},
      {"\\\\.\\", false},    {"COM4294967297", false},
  };
  for (const auto& [word, com] : names) EXPECT_EQ(IsComPortName(word), com) << word;
  // A target on the system whose name it is, refused in the other's words.
  for (const std::string_view word : {"COM7", "\\\\.\\com12", "/dev/ttyACM3"}) {
    std::string err;
    const auto target = ParseTarget(word, &err);
    // Equal means the word belongs to this system. On Linux /dev/ttyACM3 gives false == false and
    // is taken, while COM7 gives false == true and is refused; on Windows it is the other way
    // round.
    if (kComPorts == IsComPortName(word)) {
      ASSERT_TRUE(target) << word << ": " << err;
      EXPECT_EQ(target->kind, Target::Kind::kDevice);
      // The text is kept as typed, prefix and lower case included.
      EXPECT_EQ(target->text, word);
    } else {
      EXPECT_FALSE(target) << word;
      EXPECT_NE(err.find("is not a target: give usb, " + std::string(kDeviceWords)),
                std::string::npos)
          << err;
    }
  }
}

// Gateways are listed with their addresses as numbers.
TEST(CtlOptionsTest, AddressesSortAsNumbers) {
  std::vector<std::string> where = {"192.168.1.10", "usb",         "192.168.1.9:81", "10.0.0.1",
                                    "/dev/ttyACM0", "192.168.1.9", "192.168.2.1"};
  std::sort(where.begin(), where.end(),
            [](const std::string& a, const std::string& b) { return WhereLess(a, b); });
  EXPECT_EQ(where, (std::vector<std::string>{"/dev/ttyACM0", "usb", "10.0.0.1", "192.168.1.9",
                                             "192.168.1.9:81", "192.168.1.10", "192.168.2.1"}));
}

TEST(CtlLoginsTest, FindsTheAddressOwnLineBeforeTheDefault) {
  std::string err;
  // The default stands first, so taking the first line that fits would give the wrong login for
  // 192.168.1.7. The lines also mix runs of spaces, tabs and a CRLF ending.
  const auto entries = ParseLogins(
      "# plant logins\n"
      "\n"
      "*  \"Café Central\"  \"pass word\"\n"
      "192.168.1.7 Office \"q\\\"uote\\\\d\"\r\n"
      "192.168.1.8:8080\tLab\tx\n",
      &err);
  ASSERT_TRUE(entries) << err;
  // Five lines give three entries: the comment and the blank line leave none.
  ASSERT_EQ(entries->size(), 3u);
  const auto own = FindLogin(*entries, "192.168.1.7");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->name, "Office");
  // In the file the field reads "q\"uote\\d"; the outer quotes go and each backslash pair becomes
  // one character. No carriage return may be left at the end.
  EXPECT_EQ(own->password, "q\"uote\\d");
  const auto with_port = FindLogin(*entries, "192.168.1.8:8080");
  ASSERT_TRUE(with_port);
  EXPECT_EQ(with_port->name, "Lab");
  const auto fallback = FindLogin(*entries, "10.0.0.1");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->name, "Café Central");
  EXPECT_EQ(fallback->password, "pass word");

  const auto no_default = ParseLogins("10.0.0.2 a b\n", &err);
  ASSERT_TRUE(no_default);
  // Without a * line an unlisted address has no login, rather than some other plant's.
  EXPECT_FALSE(FindLogin(*no_default, "10.0.0.1"));
}

TEST(CtlLoginsTest, RefusesMalformedLinesNamingTheLineButNotThePassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.1 name\n", "line 1: it must hold an address, a plant name and a password"},
      {"# c\n10.0.0.1 name secret extra\n", "line 2: it must hold"},
      {"10.0.0.1 \"name secret\n", "line 1: a quoted field has no closing quote"},
      {"10.0.0.1 \"name\"x secret\n", "line 1: a quoted field runs on"},
      {"\"\" name secret\n", "line 1: its address is empty"},
      {"10.0.0.1 name " + std::string(kMaxLoginField + 1, 'p') + "\n", "line 1: a field is longer"},
      {std::string(kMaxLoginsBytes + 1, '#'), "larger than 64 KB"},
  };
  for (const auto& [text, says] : cases) {
    std::string err;
    EXPECT_FALSE(ParseLogins(text, &err)) << text;
    EXPECT_NE(err.find(says), std::string::npos) << err;
    // The rows use "secret" as the password, so quoting the faulty line in the message would fail
    // here.
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
  }
}

// As ssh does with a key, a logins file that others may read is refused,
// before any gateway is reached; at 0600 the same file is taken.
TEST(CtlLoginsTest, ALoginsFileOthersMayReadIsRefused) {
  if (!testing::KeepsPrivacy()) GTEST_SKIP() << "this system keeps no access list as it was set";
  CtlTempFolder dir;
  const auto file = dir.path() / "logins";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first run reads it.
  std::ofstream(file) << "* \"Café Central\" nivar123\n";
  CtlRunner runner;
  runner.home = dir.path() / "backups";
  // Group and others are tried separately as well as together. 0620 gives the group write access
  // without read, and is refused too.
  for (const unsigned mode : {0644u, 0640u, 0604u, 0620u}) {
    ASSERT_TRUE(testing::SetMode(file, mode));
    const auto r = runner.Run({"backup", "127.0.0.1:1", "--logins", TextOf(file)});
    EXPECT_EQ(r.status, kExitFailed);
    // The remedy is the system's own (chmod 600, icacls) and names the file.
    const auto remedy = r.err.find("only its owner may read it (");
    ASSERT_NE(remedy, std::string::npos) << r.err;
    // The search starts at the remedy, so a path named only earlier in the message does not count.
    EXPECT_NE(r.err.find(TextOf(file), remedy), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("nivar123"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  ASSERT_TRUE(testing::SetMode(file, 0600));
  std::string err;
  // Read directly instead of through a run, so that the result depends on the file alone and not
  // on a gateway answering.
  EXPECT_TRUE(ReadLoginsFile(TextOf(file), &err)) << err;

  const auto missing =
      runner.Run({"backup", "127.0.0.1:1", "--logins", TextOf(dir.path() / "none")});
  EXPECT_EQ(missing.status, kExitFailed);
  // The status is the same as for a refused mode, so only the text shows that the missing file was
  // the cause.
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace nivar::ctl
