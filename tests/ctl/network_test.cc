// The companion on the network way, inside a private network namespace:
// gateways found by the LAN search are backed up side by side, and one that
// does not answer, or refuses the login, is named with its reason while the
// others are still backed up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ctl/login_source.h"
#include "ctl/target.h"
#include "ctl_fixture.h"
#include "record/backup.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"

namespace nivar::ctl {
namespace {

using testing::CtlRunner;
using testing::CtlTempFolder;
using testing::ExampleModel;
using ::testing::HasSubstr;
using testing::Lines;

// A gateway served and announced on the namespace's loopback.
struct LanGateway {
  // The server is built on *model, so the model is declared first: members are destroyed in
  // reverse order, and the model is still there when the server goes.
  std::unique_ptr<sim::GatewayModel> model;
  std::unique_ptr<sim::WsServer> server;
  std::unique_ptr<sim::MdnsAnnouncer> announcer;

  ~LanGateway() {
    if (announcer) announcer->Stop();
    if (server) server->Stop();
  }
  // Empty when it serves and announces, else why not.
  std::string Start(const std::string& plant, const std::string& password = "nivar123") {
    model = ExampleModel([&](Json& s) {
      s["plant"]["plant_name"] = plant;
      s["plant"]["plant_password"] = password;
    });
    server = std::make_unique<sim::WsServer>(*model);
    std::string err;
    if (!server->Start("127.0.0.1", 0, &err)) return err;
    announcer = std::make_unique<sim::MdnsAnnouncer>("NIVAR-" + (plant.empty() ? "Open" : plant),
                                                     "127.0.0.1", server->port());
    announcer->Start(&err);
    return err;
  }
  std::string address() const { return server->host(); }
};

class CtlNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reason is empty on success. Where the namespace cannot be set up the test is skipped
    // instead of failed, and its body does not run.
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    runner_.home = home_.path() / "backups";
  }
  CtlTempFolder home_;
  CtlRunner runner_;
};

TEST_F(CtlNetworkTest, BackupAllGoesOnPastASilentGatewayAndARefusedLogin) {
  LanGateway office, lab, silent, locked;
  for (auto [gw, plant] :
       {std::pair{&office, "Office"}, {&lab, "Lab"}, {&silent, "Silent"}, {&locked, "Locked"}}) {
    if (auto why = gw->Start(plant); !why.empty()) GTEST_SKIP() << why;
  }
  sim::WsFaults quiet;
  quiet.silent = true;
  silent.server->SetFaults(quiet);

  // The login's name is the plant's: the office logs in through the "*"
  // line, the others through their own, and the locked plant's is wrong.
  const auto logins = home_.path() / "logins";
  std::ofstream(logins) << "# test plants\n"
                        << "* Office nivar123\n"
                        << lab.address() << " Lab nivar123\n"
                        << silent.address() << " Silent nivar123\n"
                        << locked.address() << " Locked wrong-password\n";
  ASSERT_EQ(chmod(logins.c_str(), 0600), 0);

  const auto root = home_.path() / "out";
  const auto r = runner_.Run({"backup", "--all", "--expect", "4", "--wait", "60", "--timeout", "2",
                              "--jobs", "3", "--logins", logins.string(), "-o", root.string()});
  EXPECT_EQ(r.status, kExitFailed);

  // The same as one JSON document, in address order as numbers, with one
  // member for where each gateway is.
  const auto json = runner_.Run({"backup", "--all", "--expect", "4", "--wait", "60", "--timeout",
                                 "2", "--jobs", "3", "--logins", logins.string(), "-o",
                                 (home_.path() / "json").string(), "--json"});
  EXPECT_EQ(json.status, kExitFailed);
  const Json list = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << json.out;
  ASSERT_EQ(list.size(), 4u);
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    EXPECT_TRUE(
        WhereLess(list[i]["where"].get<std::string>(), list[i + 1]["where"].get<std::string>()))
        << json.out;
  std::size_t ok = 0;
  for (const Json& item : list) ok += item["ok"] == true;
  EXPECT_EQ(ok, 2u);

  std::vector<std::string> failures = Lines(r.err);
  std::sort(failures.begin(), failures.end());
  std::vector<std::string> expected = {locked.address() + ": the plant login was refused",
                                       silent.address() + ": no answer within 2 s"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(failures, expected);

  const auto done = Lines(r.out);
  ASSERT_EQ(done.size(), 2u) << r.out;
  for (const LanGateway* gw : {&office, &lab}) {
    bool listed = false;
    for (const std::string& line : done) {
      if (!line.starts_with(gw->address() + ": ")) continue;
      listed = true;
      std::string err;
      const auto backup = ReadBackup(line.substr(gw->address().size() + 2), &err);
      ASSERT_TRUE(backup) << err;
      EXPECT_EQ(backup->identity.plant_name, gw->model->state()["plant"]["plant_name"]);
      EXPECT_EQ(backup->identity.link, "network");
      EXPECT_EQ(backup->identity.address, gw->address());
      EXPECT_TRUE(backup->startup.count(30));  // the network way reads the internet status
      // The session log of the backup holds the login, masked.
      std::ifstream log(backup->folder / "session-log.jsonl", std::ios::binary);
      const std::string text(std::istreambuf_iterator<char>(log), {});
      EXPECT_THAT(text, HasSubstr("\"direction\":\"request\""));
      EXPECT_THAT(text, ::testing::Not(HasSubstr("nivar123")));
      EXPECT_TRUE(std::filesystem::exists(backup->folder / "report.html"));
    }
    EXPECT_TRUE(listed) << gw->address();
  }
  EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("nivar123")));
  EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("wrong-password")));
}

TEST_F(CtlNetworkTest, LoginFromTheEnvironmentAndNoneAtAll) {
  LanGateway office;
  if (auto why = office.Start("Office"); !why.empty()) GTEST_SKIP() << why;

  const auto without = runner_.Run({"backup", office.address()});
  EXPECT_EQ(without.status, kExitFailed);
  EXPECT_EQ(without.err, office.address() + ": " + kNoLoginText + "\n");
  EXPECT_THAT(without.err, HasSubstr("--logins FILE"));
  EXPECT_THAT(without.err, HasSubstr("NIVAR_PLANT_NAME"));
  EXPECT_THAT(without.err, HasSubstr("prompt"));

  runner_.env = {{kEnvPlantName, "Office"}, {kEnvPlantPassword, "nivar123"}};
  const auto with = runner_.Run({"backup", office.address()});
  EXPECT_EQ(with.status, kExitOk) << with.err;
  EXPECT_THAT(with.out, HasSubstr(office.address() + ": " + runner_.home.string()));
}

// As the wizard does, the empty login is tried first: an open gateway needs
// none, and the others are not asked for one before they refuse it.
TEST_F(CtlNetworkTest, AnOpenGatewayNeedsNoLogin) {
  LanGateway open;
  if (auto why = open.Start("", ""); !why.empty()) GTEST_SKIP() << why;
  int asked = 0;
  runner_.prompt = [&](const std::string&) -> std::optional<Login> {
    ++asked;
    return std::nullopt;
  };
  const auto r = runner_.Run({"backup", open.address(), "--timeout", "5"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr(open.address() + ": " + runner_.home.string()));
  EXPECT_EQ(asked, 0);
}

// The login given for every gateway is refused by one: that one is asked for
// its own on the terminal, the others are not.
TEST_F(CtlNetworkTest, AGatewayThatRefusesTheCommonLoginIsAskedForItsOwn) {
  LanGateway office, lab;
  for (auto [gw, plant] : {std::pair{&office, "Office"}, {&lab, "Lab"}}) {
    if (auto why = gw->Start(plant); !why.empty()) GTEST_SKIP() << why;
  }
  runner_.env = {{kEnvPlantName, "Office"}, {kEnvPlantPassword, "nivar123"}};
  std::vector<std::string> asked;
  runner_.prompt = [&](const std::string& about) -> std::optional<Login> {
    asked.push_back(about);
    return Login{"Lab", "nivar123"};
  };
  const auto r = runner_.Run({"backup", office.address(), lab.address(), "--json"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0], HasSubstr(lab.address()));
  const Json list = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << r.out;
  ASSERT_EQ(list.size(), 2u);
  for (const Json& item : list) EXPECT_EQ(item["ok"], true) << item.dump();
}

TEST_F(CtlNetworkTest, ListShowsTheGatewaysTheLanAnswersFor) {
  LanGateway office, lab;
  for (auto [gw, plant] : {std::pair{&office, "Office"}, {&lab, "Lab"}}) {
    if (auto why = gw->Start(plant); !why.empty()) GTEST_SKIP() << why;
  }
  const auto r = runner_.Run({"list", "--json", "--expect", "2", "--wait", "60"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const Json list = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << r.out;
  std::set<std::pair<std::string, std::string>> found;
  for (const Json& item : list) {
    EXPECT_EQ(item["kind"], "network");
    found.insert({item["name"].get<std::string>(), item["address"].get<std::string>()});
    EXPECT_EQ(item["where"], item["address"]);
  }
  // In address order, as numbers.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(WhereLess(list[0]["where"].get<std::string>(), list[1]["where"].get<std::string>()))
      << r.out;
  EXPECT_EQ(found, (std::set<std::pair<std::string, std::string>>{
                       {"NIVAR-Office", office.address()}, {"NIVAR-Lab", lab.address()}}));

  const auto table = runner_.Run({"list", "--expect", "2", "--wait", "60"});
  ASSERT_EQ(table.status, kExitOk) << table.err;
  EXPECT_THAT(table.out, HasSubstr("KIND"));
  EXPECT_THAT(table.out, HasSubstr("network  " + lab.address()));
}

}  // namespace
}  // namespace nivar::ctl
