// The plant configuration page: filling, validation, save, erase, export,
// import, the internet status poll and leaving the page.

#include "pages/page1.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "protocol/codec.h"
#include "protocol/protocol.h"
#include "sim/gateway_model.h"
#include "support/app_fixture.h"
#include "support/commands.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace nivar::testing {
namespace {

namespace fs = std::filesystem;

// The gateway of sim/examples/small.json.
constexpr const char* kName = "Café Central";
constexpr const char* kPassword = "nivar123";
constexpr const char* kPlantId = "4F2A9C01B7E3";

constexpr const char* kCmd27Synced =
    R"({"cmd": 27, "arg": {"cloud_enabled": true, "use_default_broker": true, )"
    R"("custom_broker": "", "mqtt_send_haccp": 1, "mqtt_send_all_reg": true, )"
    R"("mqtt_send_alive": true, "mqtt_send_first_connection": true, )"
    R"("mqtt_send_reconnected": true}})";

/// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  std::string File(const std::string& name) const { return (folder_.path() / name).string(); }

 private:
  TempFolder folder_;
};

class Page1Test : public AppFixture {
 protected:
  Page1& page() { return *app_->p1; }
  std::string Label(const std::string& widget) { return Cget(widget, "-text"); }
  Json Arg(const std::string& request) { return Json::parse(request)["arg"]; }

  /// Fresh requests, leaving out the status poll's.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (auto& r : TakeRequests())
      if (sim::PeekCommand(r) != 30) out.push_back(r);
    return out;
  }
  std::vector<int> SentCommands() { return CommandsOf(Sent()); }

  /// Presses `button` and waits until the exchanges it started (off the UI
  /// thread) have ended and the page is idle again.
  void Invoke(const std::string& button) {
    WindowTest::Invoke(button);
    ASSERT_TRUE(PumpUntil([&] { return !page().busy(); }));
  }
  void Save() { Invoke(page().save_button()); }

  /// The gateway's plant file as it exports it now.
  /// The backup folders written so far, oldest first.
  std::vector<std::filesystem::path> BackupFolders() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(app_->session().backups_root(), ec))
      out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string GatewayPlantFile() {
    auto arg = ReadArg(model_->Handle(kCmd35));
    return Base64Text((*arg)["plant_file"].get<std::string>());
  }
  static std::string Base64Text(const std::string& b64) {
    auto bytes = Base64Decode(b64);
    return std::string(bytes->begin(), bytes->end());
  }
};

TEST_F(Page1Test, FillsFromTheGatewayAndKeepsWhatWasTyped) {
  EXPECT_EQ(Text(page().name_entry()), kName);
  EXPECT_EQ(Text(page().password_entry()), kPassword);
  EXPECT_EQ(Cget(page().password_entry(), "-show"), "*");
  EXPECT_EQ(Text(page().category_entry()), "Restaurant");
  EXPECT_EQ(Text(page().device_entry()), "Kitchen gateway");
  EXPECT_EQ(Text(page().serial_entry()), "NV-GW-000123");
  EXPECT_EQ(Label(page().vendor_label()), "Vendor ID: NIVAR-EU");
  EXPECT_EQ(Label(page().plant_id_label()), std::string("Plant ID: ") + kPlantId);
  EXPECT_EQ(Label(page().build_label()), "Build: GW-3.1.7");
  EXPECT_EQ(Label(page().reset_label()), "Last reset: Mon, 04 Mar 2024 07:30:00");
  EXPECT_EQ(Label(page().mac_label()), "Mac address: 00:1A:2B:3C:4D:5E");
  EXPECT_FALSE(Call({page().sync_check(), "instate", "selected"}) == "1");
  EXPECT_TRUE(Enabled(app_->b2));
  EXPECT_FALSE(page().stop_threads());

  // A later show fills only the empty entries.
  Type(page().category_entry(), "Bakery");
  Type(page().name_entry(), "");
  EXPECT_EQ(page().show(), 1);
  EXPECT_EQ(Text(page().category_entry()), "Bakery");
  EXPECT_EQ(Text(page().name_entry()), kName);

  // Going back to the selection page empties every entry, so that the next
  // show takes the gateway's values again.
  EXPECT_TRUE(page().hide(Page1::Direction::kBack));
  EXPECT_FALSE(Mapped(page().path()));
  EXPECT_TRUE(page().stop_threads());
  for (const auto& e : {page().name_entry(), page().password_entry(), page().category_entry(),
                        page().device_entry(), page().serial_entry()})
    EXPECT_EQ(Text(e), "") << e;
  page().show();
  EXPECT_EQ(Text(page().category_entry()), "Restaurant");
  EXPECT_EQ(Text(page().device_entry()), "Kitchen gateway");
}

// Step 5 of show: only a present, non-empty vendor id sets the line; a
// plant information without one leaves the line as it was (the erase is what
// empties it).
TEST_F(Page1Test, VendorLineIsSetOnlyByAVendorId) {
  ASSERT_EQ(Label(page().vendor_label()), "Vendor ID: NIVAR-EU");
  const struct {
    Json vendor;  // null: no member at all
    const char* line;
  } cases[] = {
      {"", "Vendor ID: NIVAR-EU"},
      {nullptr, "Vendor ID: NIVAR-EU"},
      {"NIVAR-US", "Vendor ID: NIVAR-US"},
      {"", "Vendor ID: NIVAR-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor.dump());
    Json& j19 = app_->snap().Jcmd19;
    if (c.vendor.is_null()) {
      j19.erase("vendor_id");
    } else {
      j19["vendor_id"] = c.vendor;
    }
    EXPECT_EQ(page().show(), 1);
    EXPECT_EQ(Label(page().vendor_label()), c.line);
  }
}

TEST_F(Page1Test, PlantNameRules) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {std::string(20, 'a'), true},
      {std::string(21, 'a'), false},
      {"éééééééééé", true},  // ten 2-byte characters: 20 bytes
      {"€€€€€€€", false},    // seven 3-byte characters: 21 bytes
      {"", false},
      {"Plant#1", false},
      {"Plant/1", false},
      {"Plant\"1", false},
      {"Plant'1", false},
      {"Plant\\1", true},
      {"Plant 1", true},
      {"Plant-1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Type(page().name_entry(), c.name);
    TakeRequests();
    Save();
    EXPECT_EQ(Style(page().name_entry()), c.valid ? "TEntry" : "R.TLabel");
    const auto sent = Sent();
    if (c.valid) {
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(Arg(sent.front())["plant_name"], c.name);
      EXPECT_EQ(Text(page().name_entry()), c.name);  // refilled from the gateway
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(Text(page().name_entry()), c.name);  // the typed text stays
    }
  }
}

TEST_F(Page1Test, MarksEveryInvalidEntryAtOnceAndKeepsTheSyncChoice) {
  Invoke(page().sync_check());
  Type(page().name_entry(), "");
  Type(page().password_entry(), "");
  Type(page().device_entry(), "");
  TakeRequests();
  Save();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_EQ(Style(page().name_entry()), "R.TLabel");
  EXPECT_EQ(Style(page().password_entry()), "R.TLabel");
  EXPECT_EQ(Style(page().device_entry()), "R.TLabel");
  EXPECT_EQ(Style(page().category_entry()), "TEntry");

  // The box keeps its state through a show although nothing was saved.
  page().show();
  EXPECT_EQ(Call({page().sync_check(), "instate", "selected"}), "1");
  EXPECT_EQ(Style(page().password_entry()), "R.TLabel");

  // A valid save clears the marks and sends the box's state.
  Save();
  EXPECT_EQ(Style(page().name_entry()), "TEntry");
  EXPECT_EQ(Style(page().password_entry()), "TEntry");
  EXPECT_EQ(Style(page().device_entry()), "TEntry");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], kCmd27Synced);
}

TEST_F(Page1Test, NextNeedsASavedPage) {
  Type(page().category_entry(), "Bakery");
  Invoke(page().sync_check());
  Next();
  EXPECT_EQ(app_->visible, 1);
  auto boxes = Dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Option(boxes[0], "-message"), "Save canfiguration before leaving!");
  EXPECT_EQ(Option(boxes[0], "-title"), "");
  EXPECT_EQ(Option(boxes[0], "-icon"), "error");
  EXPECT_FALSE(page().stop_threads());

  ClearDialogs();
  TakeRequests();
  Save();
  // Name and password unchanged: the gateway's plant id goes back and no
  // export is offered.
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"({"cmd": 20, "arg": {"plant_name": "Caf\u00e9 Central", "plant_password": )"
                     R"("nivar123", "plant_cat": "Bakery", "plant_part_num": "NV-GW-000123", )"
                     R"("plant_id": "4F2A9C01B7E3", "vendor_id": "NIVAR-EU", "unit_name": )"
                     R"("Kitchen gateway"}})");
  EXPECT_EQ(sent[1], kCmd27Synced);
  EXPECT_EQ(sent[2], R"({"cmd":19})");
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_EQ(Text(page().category_entry()), "Bakery");
  EXPECT_EQ(app_->snap().Jcmd26["mqtt_send_all_reg"], true);

  Next();
  EXPECT_EQ(app_->visible, 2);
  EXPECT_TRUE(page().stop_threads());
  EXPECT_FALSE(Mapped(page().path()));
}

TEST_F(Page1Test, NewCredentialsMakeANewPlantAndOfferItsFile) {
  // Only the password changes: the plant id is sent empty.
  Type(page().password_entry(), "s3cret");
  TakeRequests();
  Save();
  auto sent = Sent();
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(Arg(sent[0])["plant_id"], "");
  EXPECT_NE(Label(page().plant_id_label()), std::string("Plant ID: ") + kPlantId);
  auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);  // the export, cancelled
  EXPECT_EQ(dialogs[0][0], "tk_getSaveFile");

  // A new name: the export after the refresh writes the new plant file.
  TempDir dir;
  const std::string path = dir.File("bistro.bin");
  ClearDialogs();
  Type(page().name_entry(), "Bistro");
  Answer(path);
  Save();
  EXPECT_EQ(SentCommands(), (std::vector<int>{20, 27, 19, 35}));
  EXPECT_EQ(Text(page().name_entry()), "Bistro");
  dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(Option(dialogs[0], "-initialfile"), "Nivar Kitchen gateway config.bin");
  const std::string file = ReadAll(path);
  EXPECT_EQ(file, GatewayPlantFile());
  EXPECT_NE(file.find("Bistro"), std::string::npos);
}

TEST_F(Page1Test, EraseAsksThenClearsThePlantAndTheVendorLine) {
  Answer("cancel");
  TakeRequests();
  Invoke(page().erase_button());
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Text(page().name_entry()), kName);
  auto boxes = Dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Option(boxes[0], "-title"), "Nivar");
  EXPECT_EQ(Option(boxes[0], "-type"), "okcancel");
  EXPECT_EQ(Option(boxes[0], "-message"), "The plant data will be erased");

  const std::string plant_file = GatewayPlantFile();
  Invoke(page().erase_button());
  auto sent = Sent();
  // The plant file is read for the backup before the erase goes out.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"({"cmd":35})");
  const Json erase = Json::parse(sent[1]);
  EXPECT_EQ(erase["cmd"], 12);
  EXPECT_EQ(erase["arg"]["chunk_index"], 1);
  EXPECT_EQ(erase["arg"]["controllers"][0]["EraseSection"], 10);
  EXPECT_EQ(sent[2], R"({"cmd":19})");
  // The backup holds the plant as it was and the erase.
  const auto backups = BackupFolders();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadAll(backups[0] / "plant-file.bin"), plant_file);
  EXPECT_EQ(ReadAll(backups[0] / "sent.jsonl"), sent[1] + "\n");
  // The gateway cleared name, password and category; the rest refills.
  EXPECT_EQ(Text(page().name_entry()), "");
  EXPECT_EQ(Text(page().password_entry()), "");
  EXPECT_EQ(Text(page().category_entry()), "");
  EXPECT_EQ(Text(page().device_entry()), "Kitchen gateway");
  EXPECT_EQ(Text(page().serial_entry()), "NV-GW-000123");
  EXPECT_EQ(Label(page().vendor_label()), "");
  EXPECT_EQ(Label(page().plant_id_label()), "Plant ID: ");

  // The next save leaves the vendor id out; its own re-read brings it back.
  ClearDialogs();
  Type(page().name_entry(), "Bistro");
  Type(page().password_entry(), "pw");
  Save();
  sent = Sent();
  ASSERT_GE(sent.size(), 1u);
  const Json arg = Arg(sent[0]);
  EXPECT_FALSE(arg.contains("vendor_id"));
  EXPECT_EQ(arg.size(), 6u);
  EXPECT_EQ(Label(page().vendor_label()), "Vendor ID: NIVAR-EU");
  ASSERT_EQ(Dialogs().size(), 1u);  // empty plant id: the export is offered
}

// The backup before an erase holds the gateway as it is then: the plant as
// the last save read it back, and any reply that a write of the wizard's
// own has made stale since it was read, read again first.
TEST_F(Page1Test, TheEraseBacksUpTheGatewayAsItIsNow) {
  Type(page().name_entry(), "Bistro");
  Type(page().password_entry(), "pw");
  Save();
  ClearDialogs();
  // A controller written since the list was read (as the apply page does).
  app_->snap().freshness.Sent(R"({"cmd":12,"arg":{}})");
  TakeRequests();
  Invoke(page().erase_button());
  const std::vector<int> sent = SentCommands();
  // The list is read again, the plant is not: the save's own read is fresh.
  EXPECT_EQ(sent, (std::vector<int>{11, 35, 12, 19}));
  const auto backups = BackupFolders();
  ASSERT_EQ(backups.size(), 1u);
  const Json plant = Json::parse(ReadAll(backups[0] / "startup" / "19.json"))["arg"];
  EXPECT_EQ(plant["plant_name"], "Bistro");
}

TEST_F(Page1Test, ExportWritesThePlantFileAsBytes) {
  TempDir dir;
  const std::string path = dir.File("plant.bin");
  WriteAll(path, std::string(4096, 'x'));  // replaced, not overwritten in part
  Answer(path);
  TakeRequests();
  Invoke(page().export_button());
  EXPECT_EQ(SentCommands(), std::vector<int>{35});
  auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0][0], "tk_getSaveFile");
  EXPECT_EQ(Option(dialogs[0], "-defaultextension"), ".bin");
  EXPECT_EQ(Option(dialogs[0], "-initialfile"), "Nivar Kitchen gateway config.bin");
  EXPECT_EQ(Option(dialogs[0], "-title"), "");
  EXPECT_EQ(Option(dialogs[0], "-filetypes"), "");
  EXPECT_EQ(ReadAll(path), GatewayPlantFile());

  // A cancelled dialog writes nothing.
  Invoke(page().export_button());
  EXPECT_EQ(
      std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()),
      1);

  // A file that cannot be written is reported, not passed off as a backup.
  ClearDialogs();
  Answer(dir.File("missing/plant.bin"));
  Invoke(page().export_button());
  dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(Option(dialogs[1], "-title"), "Error");
  EXPECT_EQ(Option(dialogs[1], "-message"), "Error writing file!");

  // Unsaved credentials: nothing is asked of the gateway.
  ClearDialogs();
  TakeRequests();
  Type(page().name_entry(), "Bistro");
  Invoke(page().export_button());
  EXPECT_TRUE(Sent().empty());
  dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(Option(dialogs[0], "-title"), "");
  EXPECT_EQ(Option(dialogs[0], "-icon"), "warning");
  EXPECT_EQ(Option(dialogs[0], "-message"), "Save configuration befor exporting");
}

TEST_F(Page1Test, ImportChecksTheCredentialsOfTheFile) {
  TempDir dir;
  // The gateway's own plant file with another category, so that an import
  // shows on the page.
  Json plant = Json::parse(GatewayPlantFile());
  plant["plant"]["plant_cat"] = "Imported";
  const std::string file = plant.dump();
  WriteAll(dir.File("plant.bin"), file);
  WriteAll(dir.File("empty.bin"), "");

  // No file chosen: nothing is sent and the pop-up closes.
  Invoke(page().upload_button());
  ASSERT_TRUE(Exists(page().popup()));
  EXPECT_EQ(Call({"winfo", "class", page().popup()}), "Toplevel");
  Invoke(page().select_file_button());  // cancelled
  auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0][0], "tk_getOpenFile");
  EXPECT_EQ(Option(dialogs[0], "-title"), "Select file");
  EXPECT_EQ(Option(dialogs[0], "-initialdir"), fs::current_path().string());
  EXPECT_EQ(ui_->SplitList(Option(dialogs[0], "-filetypes")),
            (Words{"{config files} *.bin", "{all files} *.*"}));
  TakeRequests();
  Invoke(page().upload_config_button());
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(Exists(page().popup()));

  // A file of zero bytes is no file either.
  Invoke(page().upload_button());
  Answer(dir.File("empty.bin"));
  Invoke(page().select_file_button());
  Invoke(page().upload_config_button());
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(Exists(page().popup()));

  // Wrong credentials: refused, the pop-up closes, the page is unchanged.
  ClearDialogs();
  Invoke(page().upload_button());
  Answer(dir.File("plant.bin"));
  Invoke(page().select_file_button());
  Type(page().popup_name_entry(), kName);
  Type(page().popup_password_entry(), "wrong");
  Invoke(page().upload_config_button());
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"cmd":35})");  // the backup first
  EXPECT_EQ(sent[1], WriteWire(Cmd34(kName, "wrong", Base64Encode(file))));
  dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(Option(dialogs[1], "-title"), "Error");
  EXPECT_EQ(Option(dialogs[1], "-message"), "Wrong password or name");
  EXPECT_FALSE(Exists(page().popup()));
  EXPECT_EQ(Text(page().category_entry()), "Restaurant");

  // Right credentials: imported, and the page shows the gateway's new plant.
  Type(page().category_entry(), "typed");
  Invoke(page().upload_button());
  Answer(dir.File("plant.bin"));
  Invoke(page().select_file_button());
  Type(page().popup_name_entry(), kName);
  Type(page().popup_password_entry(), kPassword);
  Invoke(page().upload_config_button());
  EXPECT_EQ(SentCommands(), (std::vector<int>{35, 34, 19}));
  EXPECT_FALSE(Exists(page().popup()));
  EXPECT_EQ(Text(page().category_entry()), "Imported");
  EXPECT_EQ(app_->snap().Jcmd19["plant_cat"], "Imported");
}

TEST_F(Page1Test, EraseWithoutABackupOnlyWhenTheInstallerSaysSo) {
  // Where backups go is a file, not a folder: no backup can be written.
  { std::ofstream(app_->session().backups_root()) << "not a folder"; }
  TakeRequests();
  Answer("ok");      // the erase
  Answer("cancel");  // no backup: do not erase
  Invoke(page().erase_button());
  EXPECT_EQ(SentCommands(), std::vector<int>{35});
  auto boxes = Dialogs();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Option(boxes[1], "-title"), "Nivar");
  EXPECT_NE(Option(boxes[1], "-message").find("Write to the gateway without a backup?"),
            std::string::npos);
  EXPECT_EQ(Text(page().name_entry()), kName);

  Answer("ok");
  Answer("ok");
  Invoke(page().erase_button());
  EXPECT_EQ(SentCommands(), (std::vector<int>{35, 12, 19}));
}

TEST_F(Page1Test, TclMetacharactersAreText) {
  const std::string name = "[exit] $x {";
  const std::string device = "{Boiler} [3]";
  Type(page().name_entry(), name);
  Type(page().device_entry(), device);
  TakeRequests();
  Save();
  auto sent = Sent();
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(Arg(sent[0])["plant_name"], name);
  EXPECT_EQ(Arg(sent[0])["unit_name"], device);
  EXPECT_TRUE(ui_->MainWindowExists());
  EXPECT_EQ(Text(page().name_entry()), name);
  EXPECT_EQ(Text(page().device_entry()), device);
  auto dialogs = Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(Option(dialogs[0], "-initialfile"), "Nivar " + device + " config.bin");
  Next();
  EXPECT_EQ(app_->visible, 2);
}

TEST_F(Page1Test, StatusLineFollowsTheGateway) {
  const std::string status = page().status_label();
  EXPECT_EQ(Label(status), "Internet Status: Connected to Nivar");  // the tick inside show
  EXPECT_EQ(Cget(status, "-foreground"), "black");

  // An unreadable reply keeps the last status.
  server_->SetFaults({.commands = {30}, .garbage = true});
  auto polls = [&] {
    std::size_t n = 0;
    for (auto& r : server_->requests()) n += sim::PeekCommand(r) == 30;
    return n;
  };
  const std::size_t before = polls();
  // Once the second poll after the fault has gone out, the first one's
  // result is on its way to the UI thread.
  ASSERT_TRUE(PumpUntil([&] { return polls() >= before + 2; }));
  ASSERT_TRUE(PumpUntil([&] { return ui_->PendingPosts() == 0; }));
  EXPECT_EQ(Label(status), "Internet Status: Connected to Nivar");
  EXPECT_EQ(Cget(status, "-foreground"), "black");
  server_->SetFaults({});

  const struct {
    int code;
    const char* text;
  } states[] = {
      {-1, "Internet Not Connected"},
      {-2, "Ethernet cable not connected"},
      {-3, "IP address error"},
      {5, "boo"},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.code);
    model_->set_internet_status(s.code);
    ASSERT_TRUE(PumpUntil([&] { return Label(status) == s.text; }));
    EXPECT_EQ(Cget(status, "-foreground"), "red");
  }
  model_->set_internet_status(0);
  ASSERT_TRUE(PumpUntil([&] { return Label(status) == "Internet Status: Connected to Nivar"; }));
  EXPECT_EQ(Cget(status, "-foreground"), "black");
}

// The status line for each "response" value; only the four known integers
// have texts, anything else is an unknown code.
TEST(Page1Status, TextForEveryKindOfResponse) {
  const struct {
    const char* response;  // as JSON
    const char* text;
  } cases[] = {
      {"0", "Internet Status: Connected to Nivar"},
      {"-1", "Internet Not Connected"},
      {"-2", "Ethernet cable not connected"},
      {"-3", "IP address error"},
      {"5", "boo"},
      {"-4", "boo"},
      {"18446744073709551615", "boo"},  // not -1 by wrapping
      {"-3.0", "boo"},
      {"0.0", "boo"},
      {"\"0\"", "boo"},
      {"\"Connected\"", "boo"},
      {"null", "boo"},
      {"true", "boo"},
      {"[0]", "boo"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(StatusText(Json::parse(c.response)), c.text) << c.response;
}

// A gateway without a vendor id whose reset time is not in the usual form.
class Page1PlainGateway : public Page1Test {
 protected:
  void EditState(Json& state) override {
    state["plant"].erase("vendor_id");
    state["system"]["reset_time"] = "2024-03-04 07:30";
  }
};

TEST_F(Page1PlainGateway, SavesWithoutVendorId) {
  EXPECT_EQ(Label(page().vendor_label()), "");
  EXPECT_EQ(Label(page().reset_label()), "Last reset: 2024-03-04 07:30");
  Type(page().category_entry(), "Bakery");
  TakeRequests();
  Save();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"({"cmd": 20, "arg": {"plant_name": "Caf\u00e9 Central", "plant_password": )"
                     R"("nivar123", "plant_cat": "Bakery", "plant_part_num": "NV-GW-000123", )"
                     R"("plant_id": "4F2A9C01B7E3", "unit_name": "Kitchen gateway"}})");
  EXPECT_EQ(sent[1], R"({"cmd": 27, "arg": {"cloud_enabled": true, "use_default_broker": true, )"
                     R"("custom_broker": "", "mqtt_send_haccp": 1, "mqtt_send_all_reg": false, )"
                     R"("mqtt_send_alive": true, "mqtt_send_first_connection": true, )"
                     R"("mqtt_send_reconnected": true}})");
  EXPECT_EQ(Label(page().vendor_label()), "");
}

// A gateway whose stored plant name is longer than the save allows.
class Page1LongName : public Page1Test {
 protected:
  void EditState(Json& state) override { state["plant"]["plant_name"] = std::string(25, 'n'); }
};

TEST_F(Page1LongName, LeavesWhenTheEntriesMatchTheGateway) {
  Next();
  EXPECT_EQ(app_->visible, 2);
  EXPECT_TRUE(Dialogs().empty());
}

class Page1NoControllers : public Page1Test {
 protected:
  void EditState(Json& state) override { state["controllers"] = Json::array(); }
};

TEST_F(Page1NoControllers, EraseSendsNothing) {
  TakeRequests();
  Invoke(page().erase_button());
  EXPECT_EQ(Dialogs().size(), 1u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Text(page().name_entry()), kName);
  EXPECT_EQ(Label(page().vendor_label()), "Vendor ID: NIVAR-EU");
}

// The status reply is unreadable from the very first poll.
class Page1NoStatusYet : public Page1Test {
 protected:
  bool AutoStart() const override { return false; }
};

TEST_F(Page1NoStatusYet, StatusLineStaysBlankUntilAReadableReply) {
  server_->SetFaults({.commands = {30}, .garbage = true});
  ASSERT_TRUE(app_->Start());
  const std::string status = page().status_label();
  EXPECT_EQ(Label(status), "");
  EXPECT_EQ(Cget(status, "-foreground"), "red");
  server_->SetFaults({});
  ASSERT_TRUE(PumpUntil([&] { return Label(status) == "Internet Status: Connected to Nivar"; }));
  EXPECT_EQ(Cget(status, "-foreground"), "black");
}

}  // namespace
}  // namespace nivar::testing
