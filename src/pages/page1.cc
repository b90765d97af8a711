#include "pages/page1.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "apply/field_rules.h"
#include "link/snapshot.h"
#include "pages/session_record.h"
#include "pages/styles.h"
#include "pages/widgets.h"
#include "pages/write_backup.h"
#include "protocol/calendar.h"
#include "protocol/controllers.h"
#include "protocol/fatal.h"
#include "protocol/json_members.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "write/write_job.h"

namespace nivar {

namespace {

// The read of the plant information.
constexpr int kPlantCommand = 19;

// Command 12 erases the plant data when sent for the first controller.
constexpr std::size_t kFirstController = 0;

// Internet states of command 30.
constexpr std::int64_t kConnected = 0;
constexpr std::int64_t kNoInternet = -1;
constexpr std::int64_t kNoCable = -2;
constexpr std::int64_t kAddressError = -3;

constexpr int kLineWidth = 40;
constexpr int kCaptionChars = 18;  // the width of style Bk.TLabel
constexpr int kLabelPad = 5;
constexpr int kEntryPadY = 3;
constexpr int kButtonPadY = 10;

/// The five entries, in the order the page fills them.
struct Field {
  const char* label;
  const char* widget;
  const char* member;  // in the plant information (command 19)
};
constexpr Field kFields[] = {
    {"Plant Name:", "name", "plant_name"},        {"Password:", "password", "plant_password"},
    {"Plant Category:", "category", "plant_cat"}, {"Device Name:", "device", "unit_name"},
    {"Serial Code:", "serial", "plant_part_num"},
};

std::string P(int pixels) { return std::to_string(pixels); }

/// "Last reset" shows the gateway's time in the English display form; a time
/// the gateway wrote in some other form is shown as the gateway wrote it.
std::string LastResetText(const std::string& reset_time) {
  if (!ParseGatewayTime(reset_time)) return reset_time;
  std::tm tm{};
  std::sscanf(reset_time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // The weekday comes from the date alone: going through the PC's time zone
  // would move a time inside its daylight-saving gap.
  std::tm day{};
  day.tm_year = tm.tm_year;
  day.tm_mon = tm.tm_mon;
  day.tm_mday = tm.tm_mday;
  SecondsOfUtcFields(day);
  tm.tm_wday = day.tm_wday;
  return FormatDisplayTime(tm);
}

}  // namespace

const char* StatusText(const Json& response) {
  if (!response.is_number_integer()) return "boo";
  if (response.is_number_unsigned() &&
      response.get<std::uint64_t>() > static_cast<std::uint64_t>(kConnected))
    return "boo";
  switch (response.get<std::int64_t>()) {
    case kConnected:
      return "Internet Status: Connected to Nivar";
    case kNoInternet:
      return "Internet Not Connected";
    case kNoCable:
      return "Ethernet cable not connected";
    case kAddressError:
      return "IP address error";
    default:
      return "boo";
  }
}

struct Page1::State {
  // The status poll runs its first tick on the UI thread and the others on
  // the timer thread, and a show may start one while another is running.
  std::mutex mu;
  std::optional<Json> last_code;  // the last "response" read; guarded by mu

  // UI thread only.
  std::string sync_var;  // Tk variable of "Sync server data"
};

Page1::Page1(PageHost& host)
    : Page(host, host.main_frame() + ".p1", kHalfColumns),
      timer_(std::make_unique<tk::PageTimer>(host.ui(), host.periods().status, [this] { foo(); })),
      state_(std::make_unique<State>()),
      popup_(std::make_unique<PlantFilePopup>(
          host, W("import"), W("buttons.save"),
          PlantFilePopup::Hooks{
              [this] { return CredentialsSaved(); },
              [this](const char* member) { return ShownText(host_.snap().Jcmd19, member); },
              [this](const std::string& write, std::function<void()> next) {
                BackupThen(write, std::move(next));
              },
              [this](const std::string& reply19) {
                if (!TakePlant(reply19)) return false;
                ClearEntries(false);
                show();
                return true;
              },
              [this](std::function<void()> work, std::function<void()> then) {
                Aside(std::move(work), std::move(then));
              }})),
      work_(std::make_unique<AsideWork>(
          [this](std::function<void()> work) { return Post(std::move(work)); })) {
  Build();
}

Page1::~Page1() {
  // Shutting the timer down runs posted work while it waits for a tick; an
  // exchange's follow-up among it must not reach a page on its way out (a
  // save dialog opening as the wizard quits).
  leaving_ = true;
  timer_->Shutdown();
}

void Page1::Build() {
  constexpr int kTitleWidth = 30;
  Heading("1. Plant Configuration", kTitleWidth);

  int row = 2;
  for (const Field& f : kFields) {
    const std::string caption = W(std::string(f.widget) + "_caption");
    ui_.Call({"ttk::label", caption, "-text", f.label, "-style", kCaptionStyle});
    Grid(ui_, caption,
         {"-row", P(row), "-column", "0", "-padx", P(kLabelPad), "-pady", P(kLabelPad), "-sticky",
          "w"});
    const std::string entry = W(f.widget);
    Entry(ui_, entry);
    Grid(ui_, entry,
         {"-row", P(row), "-column", "1", "-padx", P(kLabelPad), "-pady", P(kEntryPadY), "-sticky",
          "w"});
    ++row;
  }
  ui_.Call({password_entry(), "configure", "-show", "*"});

  state_->sync_var = ui_.NewName("p1_sync");
  ui_.SetVar(state_->sync_var, "0");
  ui_.Call({"ttk::checkbutton", sync_check(), "-text", "Sync server data", "-variable",
            state_->sync_var, "-onvalue", "1", "-offvalue", "0"});
  Grid(ui_, sync_check(), {"-row", "7", "-column", "0", "-sticky", "w"});
  // The vendor id and the lines below are the gateway's texts: a negative
  // width is a least width, so the label grows to its text (and the window
  // with it) instead of cutting it.
  ui_.Call({"ttk::label", vendor_label(), "-text", "", "-style", kCaptionStyle, "-width",
            P(-kCaptionChars)});
  Grid(
      ui_, vendor_label(),
      {"-row", "7", "-column", "1", "-padx", P(kLabelPad), "-pady", P(kEntryPadY), "-sticky", "w"});

  row = 8;
  for (const std::string& line :
       {plant_id_label(), build_label(), reset_label(), mac_label(), status_label()}) {
    ui_.Call({"ttk::label", line, "-text", "", "-style", kCaptionStyle, "-width", P(-kLineWidth)});
    Grid(ui_, line,
         {"-row", P(row), "-column", "0", "-columnspan", "2", "-padx", P(kLabelPad), "-pady",
          P(kLabelPad), "-sticky", "w"});
    ++row;
  }

  Separator("sep2", 13);
  BuildButtons();
}

void Page1::BuildButtons() {
  const std::string block = W("buttons");
  ui_.Call({"ttk::frame", block});
  Grid(ui_, block, {"-row", "14", "-column", "0", "-columnspan", "2"});
  struct Button {
    std::string path;
    const char* text;
    void (Page1::*action)();
    const char* row;
    const char* column;
  };
  const Button buttons[] = {
      {erase_button(), "Erase Config.", &Page1::Erase, "1", "0"},
      {save_button(), "Save Config.", &Page1::SaveConfig, "1", "1"},
      {upload_button(), "Upload plant file", &Page1::ReadFileConf, "2", "0"},
      {export_button(), "Export plant file", &Page1::SaveFileConf, "2", "1"},
  };
  for (const Button& b : buttons) {
    const auto action = b.action;
    const std::string cmd = Command([this, action] { (this->*action)(); });
    ui_.Call({"ttk::button", b.path, "-text", b.text, "-command", cmd, "-takefocus", "0"});
    Grid(ui_, b.path,
         {"-row", b.row, "-column", b.column, "-padx", P(kLabelPad), "-pady", P(kButtonPadY)});
  }
}

int Page1::show() {
  host_.SetPrev(true);
  timer_->Start();

  const Json& j19 = host_.snap().Jcmd19;
  for (const Field& f : kFields) {
    const std::string entry = W(f.widget);
    if (EntryText(ui_, entry).empty()) SetEntryText(ui_, entry, ShownText(j19, f.member));
  }
  // Only a vendor id sets the line; the erase empties it.
  const std::string vendor = ShownText(j19, "vendor_id");
  if (!vendor.empty()) ui_.Call({vendor_label(), "configure", "-text", "Vendor ID: " + vendor});
  ui_.Call({plant_id_label(), "configure", "-text", "Plant ID: " + ShownText(j19, "plant_id")});
  ui_.Call(
      {build_label(), "configure", "-text", "Build: " + ShownText(host_.snap().Jcmd10, "build")});
  ui_.Call({reset_label(), "configure", "-text",
            "Last reset: " + LastResetText(ShownText(host_.snap().Jcmd10, "reset_time"))});
  ui_.Call({mac_label(), "configure", "-text",
            "Mac address: " + ShownText(host_.snap().Jcmd21, "wlan_bssid")});

  const bool sync = ReadLooseBool(host_.snap().Jcmd26, "mqtt_send_all_reg").value_or(false);
  ui_.SetVar(state_->sync_var, sync ? "1" : "0");

  Place();
  return 1;
}

bool Page1::hide(Direction direct) {
  if (direct == Direction::kFort) {
    const Json& j19 = host_.snap().Jcmd19;
    bool saved = true;
    for (const Field& f : kFields) {
      const std::string text = EntryText(ui_, W(f.widget));
      if (text != ShownText(j19, f.member)) saved = false;
    }
    for (const std::string& required : {name_entry(), password_entry(), device_entry()})
      if (EntryText(ui_, required).empty()) saved = false;
    if (!saved) {
      ShowError(ui_, "", "Save canfiguration before leaving!");
      return false;
    }
  } else {
    ClearEntries(true);
  }
  Withdraw();
  timer_->Stop();
  return true;
}

void Page1::foo() {
  std::optional<Json> response;
  try {
    // A poll: the session log may thin it once it is full.
    const SessionLog::PollScope poll(host_.session().log(), "status poll (command 30)");
    if (auto reply = ParseReply(host_.WriteCmd(kCmd30))) {
      if (auto it = reply->find("response"); it != reply->end()) response = std::move(*it);
    }
  } catch (const FatalError&) {
    throw;
  } catch (const NoLinkError&) {
    throw;
  } catch (const std::exception&) {
    // A network exchange that failed outright reads like an unreadable
    // reply: the last status stays and the poll goes on.
  }
  std::optional<Json> code;
  {
    std::lock_guard lock(state_->mu);
    if (response) state_->last_code = std::move(response);
    code = state_->last_code;
  }
  if (ui_.IsUiThread()) {
    ShowStatus(code);
    return;
  }
  Post([this, code = std::move(code)] { ShowStatus(code); });
}

void Page1::ShowStatus(const std::optional<Json>& code) {
  const std::string line = status_label();
  ui_.Call({line, "configure", "-foreground", "red"});
  if (!code) return;  // nothing readable yet: the line stays blank
  ui_.Call({line, "configure", "-text", StatusText(*code)});
  if (code->is_number_integer() && *code == kConnected)
    ui_.Call({line, "configure", "-foreground", "black"});
}

bool Page1::CredentialsSaved() {
  const Json& j19 = host_.snap().Jcmd19;
  return EntryText(ui_, name_entry()) == ShownText(j19, "plant_name") &&
         EntryText(ui_, password_entry()) == ShownText(j19, "plant_password");
}

bool Page1::Validate() {
  auto mark = [this](const std::string& entry, bool valid) {
    SetStyle(ui_, entry, valid ? kEntryStyle : kInvalidStyle);
    return valid;
  };
  // Every rule runs, so all the faulty entries are marked at once.
  bool ok = mark(name_entry(), ValidPlantName(EntryText(ui_, name_entry())));
  ok = mark(password_entry(), !EntryText(ui_, password_entry()).empty()) && ok;
  ok = mark(device_entry(), !EntryText(ui_, device_entry()).empty()) && ok;
  return ok;
}

bool Page1::TakePlant(const std::string& reply) {
  auto arg = ReadArg(reply);
  if (!arg) return false;
  host_.snap().Jcmd19 = std::move(*arg);
  // Read after the page's own writes (a save, an erase, an import): the plant
  // as a later write's preview and backup take it.
  host_.snap().freshness.Keep(kPlantCommand, reply);
  return true;
}

void Page1::ClearEntries(bool all) {
  SetEntryText(ui_, name_entry(), "");
  SetEntryText(ui_, password_entry(), "");
  SetEntryText(ui_, category_entry(), "");
  if (!all) return;
  SetEntryText(ui_, device_entry(), "");
  SetEntryText(ui_, serial_entry(), "");
}

void Page1::SaveConfig() {
  Json& j26 = host_.snap().Jcmd26;
  const bool sync = ui_.GetVar(state_->sync_var).value_or("0") == "1";
  const Json cmd27 = Cmd27(j26, sync);
  // Kept even when the save stops below, so the box shows the choice again.
  if (j26.is_object()) j26["mqtt_send_all_reg"] = sync;

  const Json& j19 = host_.snap().Jcmd19;
  PlantInfo info;
  info.plant_name = EntryText(ui_, name_entry());
  info.plant_password = EntryText(ui_, password_entry());
  info.plant_cat = EntryText(ui_, category_entry());
  info.plant_part_num = EntryText(ui_, serial_entry());
  info.plant_id = ShownText(j19, "plant_id");
  info.vendor_id = ShownText(j19, "vendor_id");
  info.unit_name = EntryText(ui_, device_entry());

  if (!Validate()) return;
  // New credentials make a new plant: the gateway gives it a new id.
  if (!CredentialsSaved()) info.plant_id.clear();

  const std::string cmd20 = WriteWire(Cmd20(info));
  const std::string cmd27_wire = WriteWire(cmd27);
  auto reply19 = std::make_shared<std::string>();
  Aside(
      [this, cmd20, cmd27_wire, reply19] {
        host_.WriteCmd(cmd20);
        host_.WriteCmd(cmd27_wire);
        *reply19 = host_.WriteCmd(kCmd19);
      },
      [this, reply19, new_plant = info.plant_id.empty()] {
        if (!TakePlant(*reply19)) return;
        ClearEntries(false);
        show();
        // A new plant id means a new plant file; offer it to the installer now.
        if (new_plant) SaveFileConf();
      });
}

void Page1::BackupThen(const std::string& write, std::function<void()> next) {
  // The backup holds the gateway as it is now: replies that the wizard's own
  // writes have made stale since they were read are read again first.
  auto fresh = std::make_shared<PresentRead>();
  Aside(
      [this, fresh] {
        *fresh = ReadStaleReplies(JobExchangeOf(host_), kWizardFatalPolicy, PreviewReads(false));
      },
      [this, fresh, write, next = std::move(next)]() mutable {
        // The application is closing and says why; the action ends here.
        if (fresh->closing) throw tk::Closing{};
        if (!fresh->why.empty()) {
          if (!TakeBackup(host_, nullptr,
                          "The gateway's settings could not be read again for the backup: " +
                              fresh->why + "."))
            return;
          next();
          return;
        }
        MakeBackupThen(write, std::move(next));
      });
}

void Page1::MakeBackupThen(const std::string& write, std::function<void()> next) {
  // The backup reads the plant file (command 35): seconds on the line. What
  // it keeps of the snapshot (with the replies read again over it) is taken
  // here, on the UI thread.
  auto backup = std::make_shared<std::optional<Backup>>();
  auto failure = std::make_shared<BackupFailure>();
  Aside(
      [this, backup, failure, source = BackupSourceOf(host_, {})] {
        *backup = BackupGateway(JobExchangeOf(host_), kWizardFatalPolicy, source, failure.get());
      },
      [this, backup, failure, write, next = std::move(next)] {
        if (failure->kind == BackupFailure::Kind::kClosing) throw tk::Closing{};
        if (!TakeBackup(host_, *backup ? &**backup : nullptr, BackupFailureText(*failure))) return;
        std::string why;
        if (*backup && !(*backup)->AppendSent(write, &why)) host_.Console("fail: backup: " + why);
        next();
      });
}

void Page1::Erase() {
  if (!AskOkCancel(ui_, "Nivar", "The plant data will be erased")) return;
  const ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  // The erase travels in a controller update; without a controller there is
  // nothing to carry it.
  if (!list || list->records.empty()) return;
  const std::string erase =
      WriteWire(UpdateDevice(*list, kFirstController, kErasePlantData, kKeepAddress));
  BackupThen(erase, [this, erase] {
    auto reply19 = std::make_shared<std::string>();
    Aside(
        [this, erase, reply19] {
          host_.WriteCmd(erase);
          *reply19 = host_.WriteCmd(kCmd19);
        },
        [this, reply19] {
          if (!TakePlant(*reply19)) return;
          ClearEntries(true);
          ui_.Call({vendor_label(), "configure", "-text", ""});
          host_.snap().Jcmd19["vendor_id"] = "";
          show();
        });
  });
}

void Page1::Aside(std::function<void()> work, std::function<void()> then) {
  const bool started =
      work_->Run(std::move(work), [this, then = std::move(then)](std::exception_ptr failure) {
        if (leaving_) return;
        chained_ = false;
        try {
          // A close under way ends the action here: the window is going.
          if (failure) {
            Report(failure);
          } else if (!host_.closing()) {
            then();
          }
        } catch (...) {
          if (!chained_) EndBusy();
          throw;
        }
        if (!chained_) EndBusy();
      });
  if (!started) return;
  chained_ = true;
  SetBusy(true);
}

void Page1::Report(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const tk::Closing&) {
  } catch (const FatalError&) {
    // The link has raised the application's close; it says why.
  } catch (const std::exception& e) {
    host_.Console(std::string("plant page: ") + e.what());
  }
}

void Page1::SetBusy(bool busy) {
  // Nothing on the page can be pressed twice, nor the page left, while its
  // exchange is on the line.
  for (const std::string& button : {erase_button(), save_button(), upload_button(), export_button(),
                                    select_file_button(), upload_config_button()})
    if (ui_.Call({"winfo", "exists", button}) == "1") SetEnabled(ui_, button, !busy);
  host_.SetNext(!busy);
  host_.SetPrev(!busy);
}

void Page1::EndBusy() {
  try {
    SetBusy(false);
  } catch (const std::exception&) {
    // The window is gone with its buttons.
  }
}

bool Page1::busy() const { return work_->busy() || chained_; }

void Page1::SaveFileConf() { popup_->SaveFileConf(); }
void Page1::ReadFileConf() { popup_->ReadFileConf(); }
void Page1::askfile() { popup_->askfile(); }
void Page1::hidewin() { popup_->hidewin(); }

}  // namespace nivar
