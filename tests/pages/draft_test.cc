// The installer's edits outlive the wizard: kept on disk a moment after they
// stop changing, offered again when the same gateway is next connected, put
// back into their pages, and dropped once written.

#include "record/draft.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pages/draft_keeper.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "record/draft_store.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The simulated gateway's identity (sim/examples/small.json).
const DraftIdentity kGateway{"NV-GW-000123", "00:1A:2B:3C:4D:5E"};
constexpr const char* kOffer = DraftKeeper::kOfferWindow;

// What the tests type on each page, and the gateway's own value.
constexpr const char* kPlantName = "Draft Plant";
constexpr const char* kZone = "UTC+06:30";
constexpr const char* kControllerName = "Draft I/O";
constexpr const char* kIp = "192.168.1.77";
constexpr const char* kListenPort = "5020";

// Set in the environment of the wizard that DraftAfterKill kills: the
// drafts folder it shares with the test.
constexpr const char* kChildFolder = "NIVAR_DRAFT_TEST_KILLED_WIZARD";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value a draft holds for `key` on `page` ("Controllers": the first
// controller's), or "" when it holds none.
std::string Drafted(const Draft& d, const std::string& page, const std::string& key) {
  if (page == "Controllers") {
    for (const DraftController& c : d.controllers)
      for (const DraftField& f : c.fields)
        if (f.key == key) return f.value;
    return "";
  }
  for (const DraftPage& p : d.pages)
    if (p.page == page)
      for (const DraftField& f : p.fields)
        if (f.key == key) return f.value;
  return "";
}

class Drafts : public AppFixture {
 protected:
  bool AutoStart() const override { return false; }

  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    if (const char* shared = std::getenv(kChildFolder)) drafts_ = shared;
    if (drafts_.empty()) drafts_ = data_ / "drafts";
    // The App is made again with a short draft period and the drafts folder
    // the test chose (a killed wizard's, for the restart after it).
    app_.reset();
    options_.drafts_root = drafts_;
    options_.periods.draft = 5ms;
    app_ = std::make_unique<App>(*ui_, options_);
  }

  void StartAtPlantPage() {
    ASSERT_TRUE(app_->Start());
    ASSERT_FALSE(app_->drafts->offering());
    ASSERT_EQ(app_->visible, 1);
  }
  void StartWithOffer() {
    ASSERT_TRUE(app_->Start());
    ASSERT_TRUE(app_->drafts->offering());
    ASSERT_EQ(app_->visible, 0) << "the offer comes before the first page";
    ASSERT_FALSE(Mapped(app_->p1->path()));
  }

  fs::path DraftFile() const { return DraftStore(drafts_).PathOf(kGateway); }
  /// The draft on disk once `done` holds for it (the wizard pumped until then).
  Draft WaitForDraft(const std::function<bool(const Draft&)>& done) {
    Draft d;
    const bool ok = PumpUntil([&] {
      std::string err;
      return ReadDraft(ReadFile(DraftFile()), &d, &err) && done(d);
    });
    EXPECT_TRUE(ok) << "no such draft; on disk: " << ReadFile(DraftFile());
    return d;
  }
  std::string OfferText() { return Call({std::string(kOffer) + ".text", "get", "1.0", "end"}); }
  void Choose(const char* button) { Invoke(std::string(kOffer) + ".buttons." + button); }

  /// Edits on the date, controllers, IP and Modbus pages, then back to the
  /// plant page for its edit (unsaved, it would keep Next from leaving).
  void EditFivePages() {
    Next();
    ASSERT_EQ(app_->visible, 2);
    ui_->SetVar(app_->p2->zone_var(), kZone);
    Next();
    ASSERT_EQ(app_->visible, 3);
    ASSERT_TRUE(PumpUntil([&] { return !app_->p3->statusdev(0).empty(); }));
    Type(app_->p3->statusdev(0)[0]->name, kControllerName);
    Next();
    ASSERT_EQ(app_->visible, 4);
    Type(app_->p4->ip_entry(), kIp);
    Next();
    ASSERT_EQ(app_->visible, 5);
    Type(app_->p5->listen_port_entry(), kListenPort);
    for (int page = 5; page > 1; --page) Prev();
    ASSERT_EQ(app_->visible, 1);
    Type(app_->p1->name_entry(), kPlantName);
  }
  static bool HoldsFivePages(const Draft& d) {
    return Drafted(d, "Plant", "name") == kPlantName &&
           Drafted(d, "Date and time", "zone") == kZone &&
           Drafted(d, "Controllers", "name") == kControllerName &&
           Drafted(d, "IP address", "ip") == kIp &&
           Drafted(d, "Modbus", "listen_port") == kListenPort;
  }

  /// Writes a draft for `identity` holding one plant page edit.
  void PutDraft(const DraftIdentity& identity, const std::string& name) {
    Draft d;
    d.identity = identity;
    d.saved = 1797362084;
    d.pages.push_back({"Plant", {{"name", "Plant Name", name, "Café Central"}}});
    std::string err;
    ASSERT_TRUE(DraftStore(drafts_).Save(d, &err)) << err;
  }

  fs::path drafts_;
};

// A controller's edits go back only where the gateway still reports the
// same controller; one whose place another has taken is named, not applied.
TEST_F(Drafts, ControllerEditsLandOnlyOnTheSameController) {
  Draft d;
  d.identity = kGateway;
  d.saved = 1797362084;
  d.controllers.push_back(
      {1, 1, 3, "CR-1002", "Cold room", {{"name", "Cold room: name", "Cold room B", "Cold room"}}});
  d.controllers.push_back({1,
                           2,
                           4,
                           "FZ-0999",
                           "Old freezer",
                           {{"name", "Old freezer: name", "Wrong place", "Old freezer"}}});
  std::string err;
  ASSERT_TRUE(DraftStore(drafts_).Save(d, &err)) << err;

  ASSERT_NO_FATAL_FAILURE(StartWithOffer());
  const std::string offer = OfferText();
  EXPECT_NE(offer.find("Cold room: name: Cold room \u2192 Cold room B"), std::string::npos)
      << offer;
  EXPECT_NE(offer.find("another controller is at its place now (serial code FZ-1003)"),
            std::string::npos)
      << offer;
  EXPECT_EQ(offer.find("Wrong place"), std::string::npos) << offer;

  Choose("restore");
  Next();
  Next();
  ASSERT_EQ(app_->visible, 3);
  const auto& com1 = app_->p3->statusdev(1);
  ASSERT_TRUE(PumpUntil([&] { return com1.size() > 2 && Text(com1[1]->name) == "Cold room B"; }));
  EXPECT_EQ(Text(com1[2]->name), "Freezer");
}

// The wizard killed by DraftAfterKill, in a process of its own (this test
// program run again for this test alone): edits on five pages, then it
// handles events until the kill.
TEST_F(Drafts, KilledWizard) {
  if (std::getenv(kChildFolder) == nullptr) GTEST_SKIP() << "DraftAfterKill runs it";
  ASSERT_NO_FATAL_FAILURE(StartAtPlantPage());
  ASSERT_NO_FATAL_FAILURE(EditFivePages());
  // A parent that never kills it is not waited for.
  PumpUntil([] { return false; });
  FAIL() << "not killed";
}

// The wizard is killed (no chance to save anything at its end) after edits
// on five pages; the next wizard on the same gateway offers them, and
// restoring puts every one back into its page, where Save Config. and
// Configure take them as typed.
class DraftAfterKill : public Drafts {
 protected:
  void SetUp() override {
    std::string shared = (fs::temp_directory_path() / "nivar-drafts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    drafts_ = shared;
    ASSERT_NO_FATAL_FAILURE(RunKilledWizard());
    Drafts::SetUp();
  }
  void TearDown() override {
    Drafts::TearDown();
    std::error_code ec;
    fs::remove_all(drafts_, ec);
  }

 private:
  void RunKilledWizard() {
    const std::string variable = std::string(kChildFolder) + "=" + drafts_.string();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    std::string filter = "--gtest_filter=Drafts.KilledWizard";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);

    // Wait for the file, never for the clock; the deadline only fails a
    // broken build instead of hanging it.
    Draft on_disk;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    bool complete = false;
    int status = 0;
    while (!complete && std::chrono::steady_clock::now() < give_up &&
           ::waitpid(child, &status, WNOHANG) == 0) {
      std::string err;
      complete = ReadDraft(ReadFile(DraftFile()), &on_disk, &err) && HoldsFivePages(on_disk);
      if (!complete) std::this_thread::sleep_for(2ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(complete) << "the killed wizard's draft: " << ReadFile(DraftFile());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
};

TEST_F(DraftAfterKill, OffersAndRestoresEveryPage) {
  ASSERT_NO_FATAL_FAILURE(StartWithOffer());
  // Each drafted value against what the gateway reports, in the preview's
  // form; the password is in no draft.
  const std::string offer = OfferText();
  for (const char* line :
       {"Plant Name: Café Central \u2192 Draft Plant", "Time zone: UTC+01:00 \u2192 UTC+06:30",
        ": name: Gateway I/O \u2192 Draft I/O", "IP address: 192.168.1.50 \u2192 192.168.1.77",
        "Listening port: 502 \u2192 5020"})
    EXPECT_NE(offer.find(line), std::string::npos) << line << "\n" << offer;
  EXPECT_EQ(ReadFile(DraftFile()).find("nivar123"), std::string::npos);

  Choose("restore");
  ASSERT_EQ(app_->visible, 1);
  Page1& p1 = *app_->p1;
  EXPECT_EQ(Text(p1.name_entry()), kPlantName);
  EXPECT_EQ(Text(p1.category_entry()), "Restaurant");
  TakeRequests();
  Invoke(p1.save_button());
  ASSERT_TRUE(PumpUntil([&] { return !p1.busy(); }));  // its exchanges run aside
  bool plant_sent = false;
  for (const std::string& r : TakeRequests())
    plant_sent = plant_sent || r.find(kPlantName) != std::string::npos;
  EXPECT_TRUE(plant_sent) << "Save Config. sends the restored plant name";

  Next();
  ASSERT_EQ(app_->visible, 2);
  EXPECT_EQ(ui_->GetVar(app_->p2->zone_var()), kZone);
  Next();
  ASSERT_EQ(app_->visible, 3);
  ASSERT_TRUE(PumpUntil([&] {
    const auto& sets = app_->p3->statusdev(0);
    return !sets.empty() && Text(sets[0]->name) == kControllerName;
  }));
  Next();
  EXPECT_EQ(Text(app_->p4->ip_entry()), kIp);
  Next();
  ASSERT_EQ(app_->visible, 5);
  EXPECT_EQ(Text(app_->p5->listen_port_entry()), kListenPort);
  Next();
  ASSERT_EQ(app_->visible, 6);

  // Configure would write them: its preview lists each as a change (after
  // reading the plant again, which Save Config. has written).
  Invoke(app_->p6->configure_button());
  ASSERT_TRUE(PumpUntil([&] { return Exists(app_->p6->preview_window()); }));
  const std::string preview = Call({app_->p6->preview_window() + ".text", "get", "1.0", "end"});
  for (const char* value : {kZone, kControllerName, kIp, kListenPort})
    EXPECT_NE(preview.find(value), std::string::npos) << value << "\n" << preview;
  Invoke(app_->p6->preview_window() + ".buttons.back");
}

TEST_F(Drafts, DiscardRemovesTheDraft) {
  PutDraft(kGateway, "Kept Plant");
  ASSERT_NO_FATAL_FAILURE(StartWithOffer());
  Choose("discard");
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");
  EXPECT_FALSE(fs::exists(DraftFile()));
  // With nothing edited, nothing is written again.
  PumpFor(50ms);
  EXPECT_FALSE(fs::exists(DraftFile()));
}

// Another gateway's draft, even one sharing the serial code, is not offered
// and is left as it is.
TEST_F(Drafts, AnotherGatewaysDraftIsNotOffered) {
  const DraftIdentity others[] = {{"NV-GW-000999", kGateway.mac},
                                  {kGateway.serial_code, "00:1A:2B:3C:4D:5F"}};
  for (const DraftIdentity& other : others) PutDraft(other, "Other Plant");
  ASSERT_NO_FATAL_FAILURE(StartAtPlantPage());
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");
  EXPECT_TRUE(Dialogs().empty());
  for (const DraftIdentity& other : others)
    EXPECT_TRUE(fs::exists(DraftStore(drafts_).PathOf(other)));
}

// A draft file that is cut off, garbage or another gateway's under this
// one's name is said to be unusable, set aside and never applied.
TEST_F(Drafts, AnUnusableDraftIsReportedAndSetAside) {
  ASSERT_TRUE(fs::create_directories(drafts_));
  Draft foreign;
  foreign.identity = {"NV-GW-000999", kGateway.mac};
  foreign.pages.push_back({"Plant", {{"name", "Plant Name", "Foreign Plant", ""}}});
  const std::string whole = DraftJson(foreign);
  std::ofstream(DraftFile()) << whole.substr(0, whole.size() / 2);

  ASSERT_NO_FATAL_FAILURE(StartAtPlantPage());
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("cannot be used: it is cut off or is not JSON"), std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find(".corrupt-"), std::string::npos) << messages[0];
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");
  EXPECT_FALSE(fs::exists(DraftFile()));
  std::size_t aside = 0;
  for (const auto& e : fs::directory_iterator(drafts_))
    aside += e.path().filename().string().find(".corrupt-") != std::string::npos;
  EXPECT_EQ(aside, 1u);
}

// The cable is pulled: "Fatal Error 1" ends the wizard, and what was typed
// a moment before, not yet written by the tick, is on disk.
TEST_F(Drafts, FatalErrorKeepsTheEdits) {
  options_.periods.draft = std::chrono::hours(1);  // only the close writes
  app_.reset();
  app_ = std::make_unique<App>(*ui_, options_);
  ASSERT_NO_FATAL_FAILURE(StartAtPlantPage());
  Next();
  ASSERT_EQ(app_->visible, 2);
  ui_->SetVar(app_->p2->zone_var(), kZone);
  server_->Unplug();
  Prev();  // the plant page's poll meets the pulled cable
  ASSERT_TRUE(PumpUntil([&] { return !ui_->MainWindowExists(); }));
  ASSERT_EQ(Messages(), std::vector<std::string>{"Fatal Error 1"});
  Draft d;
  std::string err;
  ASSERT_TRUE(ReadDraft(ReadFile(DraftFile()), &d, &err)) << err;
  EXPECT_EQ(Drafted(d, "Date and time", "zone"), kZone);
}

// A write that ends well spends the draft; a refused one keeps it.
class DraftsAfterWrite : public Drafts, public ::testing::WithParamInterface<bool> {};

TEST_P(DraftsAfterWrite, OnlyASuccessfulWriteClearsTheDraft) {
  const bool refused = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartAtPlantPage());
  Next();
  Next();
  Next();
  ASSERT_EQ(app_->visible, 4);
  Type(app_->p4->ip_entry(), kIp);
  WaitForDraft([](const Draft& d) { return Drafted(d, "IP address", "ip") == kIp; });
  Next();
  Next();
  ASSERT_EQ(app_->visible, 6);
  if (refused) server_->SetFaults({.commands = {12}, .fail_response = true});
  Invoke(app_->p6->configure_button());
  Invoke(app_->p6->preview_window() + ".buttons.write");
  ASSERT_TRUE(PumpUntil([&] {
    if (ui_->MainWindowExists() && Exists(app_->p6->readback_window()))
      Invoke(app_->p6->readback_window() + ".buttons.ok");
    return !ui_->MainWindowExists() || (refused && !app_->p6->writing());
  }));
  if (refused) {
    EXPECT_EQ(model_->restarts(), 0);
    // The draft stays, through the ticks that follow too.
    EXPECT_TRUE(fs::exists(DraftFile()));
    PumpFor(50ms);
    EXPECT_TRUE(fs::exists(DraftFile()));
  } else {
    EXPECT_EQ(model_->restarts(), 1);
    EXPECT_FALSE(fs::exists(DraftFile())) << ReadFile(DraftFile());
  }
}

INSTANTIATE_TEST_SUITE_P(Write, DraftsAfterWrite, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Refused" : "Written"; });

}  // namespace
}  // namespace nivar::testing
