// The window stays live while a long exchange is on the line: the
// controllers page's first poll read and the plant page's buttons run off
// the UI thread. A gateway that holds its reply until the test lets it go
// stands in for the seconds a 250-controller plant takes at 115200 baud.

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pages/controller_popups.h"
#include "pages/page1.h"
#include "pages/page3.h"
#include "profile/chunked_transfer.h"
#include "support/commands.h"
#include "support/controllers_fixture.h"

namespace nivar::testing {
namespace {

// sim/examples/small.json: Com 1's second controller (index 2) reports an
// address conflict until the test brings it on line.
constexpr std::size_t kColdRoom = 2;

/// Holds every request for `cmd` (whose "arg" passes `only`, when given)
/// until Release (then and from then on lets them through). One sent from
/// the UI thread is only counted: holding it would hang the test instead of
/// failing it.
class HeldReply {
 public:
  using Only = std::function<bool(const Json& arg)>;
  HeldReply(int cmd, tk::Ui& ui, Only only = {}) : cmd_(cmd), ui_(ui), only_(std::move(only)) {}
  SimHost::Fault Fault() {
    return [this](std::string_view request) -> std::optional<std::string> {
      if (sim::PeekCommand(request) != cmd_) return std::nullopt;
      if (only_ && !only_(Json::parse(request)["arg"])) return std::nullopt;
      std::unique_lock lock(mu_);
      if (ui_.IsUiThread()) {
        ++on_ui_thread_;
        return std::nullopt;
      }
      ++held_;
      cv_.wait(lock, [&] { return released_; });
      --held_;
      return std::nullopt;
    };
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  int held() const {
    std::lock_guard lock(mu_);
    return held_;
  }
  int on_ui_thread() const {
    std::lock_guard lock(mu_);
    return on_ui_thread_;
  }

 private:
  const int cmd_;
  tk::Ui& ui_;
  const Only only_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  int held_ = 0;
  int on_ui_thread_ = 0;
};

class PagesAside : public ControllersFixture {
 protected:
  void TearDown() override {
    for (HeldReply* hold : holds_) hold->Release();
    ControllersFixture::TearDown();
  }
  void DestroyPages() override {
    p3_.reset();
    p1_.reset();
  }
  /// Holds requests for `cmd` from now on.
  HeldReply& Hold(int cmd, HeldReply::Only only = {}) {
    auto& hold = owned_.emplace_back(std::make_unique<HeldReply>(cmd, *ui_, std::move(only)));
    holds_.push_back(hold.get());
    host_->SetFault(hold->Fault());
    return *hold;
  }

  std::unique_ptr<Page1> p1_;
  std::unique_ptr<Page3> p3_;
  std::vector<std::unique_ptr<HeldReply>> owned_;
  std::vector<HeldReply*> holds_;
};

TEST_F(PagesAside, TheControllersPageAnswersWhileItsFirstReadIsOnTheLine) {
  ASSERT_TRUE(model_->SetControllerStatus(kColdRoom, true, 0));
  HeldReply& hold = Hold(11);
  p3_ = std::make_unique<Page3>(*host_);
  EXPECT_EQ(p3_->show(), 3);
  EXPECT_EQ(hold.on_ui_thread(), 0);
  ui_->SetVar(p3_->selection_var(), "Com 1");
  // The snapshot's list, at once.
  const ControllerWidgets& cold = *p3_->statusdev(1)[1];
  EXPECT_EQ(ui_->GetVar(cold.status), "Address conflict?");

  // Posted work and Tk's own timers run while the reply is held.
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  bool posted = false;
  ASSERT_TRUE(ui_->Post([&] { posted = true; }));
  Call({"after", "0", ui_->MakeList({"set", "::test::after0", "ran"})});
  ASSERT_TRUE(PumpUntil([&] { return posted && ui_->GetVar("::test::after0") == "ran"; }));
  EXPECT_EQ(hold.held(), 1);
  EXPECT_EQ(ui_->GetVar(cold.status), "Address conflict?");
  EXPECT_EQ(host_->timer_thread_polls(), 1);

  // The reply refreshes the list.
  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return ui_->GetVar(cold.status) == "On Line"; }));
  EXPECT_EQ(p3_->cnterr(), 0);
  p3_->hide();
  EXPECT_TRUE(PumpUntil([&] { return !p3_->PollPending(); }));
}

// The erase pop-up's command 12 waits its turn on the line off the UI
// thread: the pop-up closes at once, the window goes on, no other erase
// pop-up opens until the gateway has answered, and the answer empties the
// controller's name.
TEST_F(PagesAside, TheErasePopupsExchangeWaitsOffTheUiThread) {
  p3_ = std::make_unique<Page3>(*host_);
  p3_->show();
  ui_->SetVar(p3_->selection_var(), "Com 1");
  const ControllerWidgets& cold = *p3_->statusdev(1)[1];
  const ControllerWidgets& next = *p3_->statusdev(1)[2];
  HeldReply& hold = Hold(12);
  Call({"event", "generate", cold.labadd, "<Button-1>"});
  ASSERT_TRUE(Exists(cold.winres->window()));
  Invoke(cold.winres->section_button(13));
  Answer("ok");
  Invoke(cold.winres->erase_button());
  EXPECT_FALSE(Exists(cold.winres->window()));
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  EXPECT_EQ(hold.on_ui_thread(), 0);
  EXPECT_TRUE(cold.winres->busy());
  bool posted = false;
  ASSERT_TRUE(ui_->Post([&] { posted = true; }));
  ASSERT_TRUE(PumpUntil([&] { return posted; }));
  Call({"event", "generate", next.labadd, "<Button-1>"});
  EXPECT_FALSE(Exists(next.winres->window()));
  EXPECT_EQ(Text(cold.name), "Cold room");

  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return !cold.winres->busy(); }));
  EXPECT_EQ(Text(cold.name), "");
  EXPECT_EQ(ui_->GetVar(kEraserMutexVar), "0");
}

// Autoaddress too: its command 12 goes off the UI thread with the button
// disabled until the gateway has answered.
TEST_F(PagesAside, AutoaddressWaitsOffTheUiThreadWithItsButtonDisabled) {
  p3_ = std::make_unique<Page3>(*host_);
  p3_->show();
  ui_->SetVar(p3_->selection_var(), "Com 1");
  HeldReply& hold = Hold(12);
  host_->TakeRequests();
  Invoke(p3_->autoaddress_button());
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  EXPECT_EQ(hold.on_ui_thread(), 0);
  EXPECT_FALSE(IsEnabled(*ui_, p3_->autoaddress_button()));
  Invoke(p3_->autoaddress_button());  // pressed again: nothing more goes out
  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return !p3_->autoaddress_busy(); }));
  EXPECT_TRUE(IsEnabled(*ui_, p3_->autoaddress_button()));
  const std::vector<int> sent = CommandsOf(host_->TakeRequests());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 12), 1);
}

TEST_F(PagesAside, AReplyReadBeforeThePageWasLeftIsNotShown) {
  HeldReply& hold = Hold(11);
  p3_ = std::make_unique<Page3>(*host_);
  p3_->show();
  const ControllerStore::Ptr shown = host_->snap().Jcmd11Full.get();
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  p3_->hide();
  ASSERT_TRUE(model_->SetControllerStatus(kColdRoom, true, 0));
  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return !p3_->PollPending() && ui_->PendingPosts() == 0; }));
  // The pages after it work from the list the installer left with.
  EXPECT_EQ(host_->snap().Jcmd11Full.get(), shown);
}

// A profile upload's chunks go off the UI thread: while one is on the line
// the window handles its events, and nothing on the page that sends can be
// pressed (a second Load, Autoaddress, an erase pop-up) nor the page left.
// At the end both tables have gone once and the poll is back.
TEST_F(PagesAside, AProfileUploadLeavesTheWindowLiveAndTakesNoSecondPress) {
  p3_ = std::make_unique<Page3>(*host_);
  p3_->show();
  ui_->SetVar(p3_->selection_var(), "Custom");
  const ControllerWidgets& fan = *p3_->statusdev(4)[0];
  const ControllerWidgets& other = *p3_->statusdev(4)[2];
  HeldReply& hold = Hold(38);
  host_->TakeRequests();
  Answer(WorkbookPath("boiler.xlsx"));
  Invoke(fan.MyButton);
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  EXPECT_EQ(hold.on_ui_thread(), 0);
  Call({"after", "idle", ui_->MakeList({"set", "::test::idle", "ran"})});
  ASSERT_TRUE(PumpUntil([&] {
    return ui_->GetVar("::test::idle") == "ran" && Exists(p3_->progress_chunk()) &&
           Cget(p3_->progress_chunk(), "-text").rfind("chunk 1 of", 0) == 0;
  }));
  EXPECT_EQ(Cget(p3_->progress_table(), "-text"), "Uploading Profile table");

  EXPECT_TRUE(p3_->loading());
  EXPECT_TRUE(p3_->stop_threads());
  for (const std::string& b : {fan.MyButton, other.MyButton, p3_->autoaddress_button()})
    EXPECT_FALSE(IsEnabled(*ui_, b)) << b;
  EXPECT_FALSE(host_->next_enabled);
  EXPECT_FALSE(host_->prev_enabled);
  Invoke(other.MyButton);                           // disabled: nothing happens
  p3_->LoadProfile(other.position, other.Profile);  // refused
  Call({"event", "generate", other.labadd, "<Button-1>"});
  EXPECT_FALSE(Exists(other.winres->window()));
  EXPECT_EQ(Dialogs().size(), 1u);  // the first press's file dialog only
  EXPECT_EQ(ui_->GetVar(other.Profile), "");

  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return !p3_->loading(); }));
  ASSERT_EQ(model_->uploads().size(), 2u);
  const std::vector<int> sent = CommandsOf(host_->TakeRequests(), {11});
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 38), static_cast<long>(sent.size()));
  std::size_t chunks = 0;
  for (const auto& u : model_->uploads()) chunks += ChunkCount(u.data.size());
  EXPECT_EQ(sent.size(), chunks);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Done!"});
  for (const std::string& b : {fan.MyButton, other.MyButton, p3_->autoaddress_button()})
    EXPECT_TRUE(IsEnabled(*ui_, b)) << b;
  EXPECT_TRUE(host_->next_enabled);
  EXPECT_TRUE(host_->prev_enabled);
  EXPECT_FALSE(p3_->stop_threads());
  EXPECT_TRUE(p3_->PollPending());
}

// The window closes while the language table's first chunk is on the line:
// that chunk's exchange ends, no further chunk goes out, and nothing of the
// upload runs after it.
TEST_F(PagesAside, AWindowClosedDuringAnUploadEndsItAtTheChunkOnTheLine) {
  p3_ = std::make_unique<Page3>(*host_);
  p3_->show();
  ui_->SetVar(p3_->selection_var(), "Custom");
  HeldReply& hold = Hold(38, [](const Json& arg) { return arg["Dest"] == "Language"; });
  host_->TakeRequests();
  Answer(WorkbookPath("boiler.xlsx"));
  Invoke(p3_->statusdev(4)[0]->MyButton);
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  ui_->Shutdown();
  hold.Release();
  p3_.reset();
  std::vector<Json> language;
  for (const Json& r : Sent(38))
    if (r["arg"]["Dest"] == "Language") language.push_back(r);
  ASSERT_EQ(language.size(), 1u);
  EXPECT_GT(language[0]["arg"]["chunk_num"], 1);
  ASSERT_EQ(model_->uploads().size(), 1u);
  EXPECT_EQ(model_->uploads()[0].dest, "Profile");
  EXPECT_EQ(Dialogs().size(), 1u);  // no "Done!", no error box
}

// Each of the plant page's long actions, held at its first exchange: the
// page's buttons and the navigation are disabled until it ends, so a second
// press sends nothing, and they come back afterwards.
TEST_F(PagesAside, ThePlantPageIsBusyWhileItsExchangeIsOnTheLine) {
  struct Case {
    const char* name;
    int held;  // the command held
    std::string (Page1::*button)() const;
    int sent;  // how many of `held` one press sends
  };
  const Case cases[] = {
      {"Save Config.", 20, &Page1::save_button, 1},
      {"Export plant file", 35, &Page1::export_button, 1},
      {"Erase Config. (its backup)", 35, &Page1::erase_button, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p1_ = std::make_unique<Page1>(*host_);
    p1_->show();
    HeldReply& hold = Hold(c.held);
    host_->TakeRequests();
    const std::string button = ((*p1_).*c.button)();
    Invoke(button);
    ASSERT_EQ(hold.on_ui_thread(), 0);
    ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
    EXPECT_TRUE(p1_->busy());
    for (const std::string& b :
         {p1_->save_button(), p1_->erase_button(), p1_->export_button(), p1_->upload_button()})
      EXPECT_FALSE(IsEnabled(*ui_, b)) << b;
    EXPECT_FALSE(host_->next_enabled);
    EXPECT_FALSE(host_->prev_enabled);
    Invoke(button);  // disabled: nothing happens

    hold.Release();
    ASSERT_TRUE(PumpUntil([&] { return !p1_->busy(); }));
    for (const std::string& b :
         {p1_->save_button(), p1_->erase_button(), p1_->export_button(), p1_->upload_button()})
      EXPECT_TRUE(IsEnabled(*ui_, b)) << b;
    EXPECT_TRUE(host_->next_enabled);
    EXPECT_TRUE(host_->prev_enabled);
    EXPECT_EQ(Sent(c.held).size(), static_cast<std::size_t>(c.sent));
    host_->SetFault(nullptr);
    p1_.reset();
    ClearDialogs();
  }
}

TEST_F(PagesAside, TheImportPopupIsBusyWhileItsBackupIsRead) {
  p1_ = std::make_unique<Page1>(*host_);
  p1_->show();
  const std::string file = (std::filesystem::temp_directory_path() / "nivar-aside.bin").string();
  std::ofstream(file, std::ios::binary) << "plant";
  Invoke(p1_->upload_button());
  Answer(file);
  Invoke(p1_->select_file_button());
  HeldReply& hold = Hold(35);
  Invoke(p1_->upload_config_button());
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  EXPECT_FALSE(IsEnabled(*ui_, p1_->upload_config_button()));
  EXPECT_FALSE(IsEnabled(*ui_, p1_->select_file_button()));
  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return !p1_->busy(); }));
  EXPECT_EQ(Sent(34).size(), 1u);
  std::filesystem::remove(file);
}

// The window closes while the plant page's exchange is held: the page goes
// once the exchange ends, and what would have followed it never runs.
TEST_F(PagesAside, APageDestroyedWhileBusyWaitsOutItsExchangeOnly) {
  p1_ = std::make_unique<Page1>(*host_);
  p1_->show();
  HeldReply& hold = Hold(35);
  Invoke(p1_->export_button());
  ASSERT_TRUE(PumpUntil([&] { return hold.held() == 1; }));
  std::thread release([&] { hold.Release(); });
  p1_.reset();
  release.join();
  ui_->Update();
  for (const auto& d : Dialogs()) EXPECT_NE(d[0], "tk_getSaveFile");
}

}  // namespace
}  // namespace nivar::testing
