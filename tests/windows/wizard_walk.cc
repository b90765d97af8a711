// nivar-wizard-walk: the real wizard on the network way, walked through as
// an installer walks it, with no one at the screen. It starts the wizard as
// nivar-wizard does (no gateway on USB), waits for the selection page to list
// the gateway the mDNS browse finds, selects it, logs in with the plant login
// from NIVAR_PLANT_NAME and NIVAR_PLANT_PASSWORD, shows every page in turn,
// and on the apply page configures: the preview confirmed, the backup, the
// write, its read-back and the restart. Every message box is answered as the
// installer would: its first button, but no write without a backup.
//
//   nivar-wizard-walk [--data DIR] [--pictures DIR] [--wait SECONDS]
//
// --data: where the wizard keeps its backups and drafts (default: the
// user's folders, as the wizard's own). --pictures: writes each page as
// DIR/walk-<page>.png. --wait: how long the browse may take to list the
// gateway (default 30 s); every other wait is bounded too.
// One line per step ("walk: ok: ..." or "walk: FAILED: ..."); exits 0 only
// when every page showed and the gateway took the write.
//
// Runs on Linux under Xvfb and on Windows (under wine): both walks are the
// same, so that their requests on the wire can be compared. Browse only
// inside a network namespace of the test's own (tests/windows/wizard_e2e.sh).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/program.h"
#include "pages/apply_texts.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "pages/page_select.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/path_text.h"
#include "tk/ui.h"
#include "tools/terminal.h"

namespace {

using nivar::tk::Ui;
using Words = Ui::Words;
using namespace std::chrono_literals;

constexpr std::string_view kUsage =
    "Usage: nivar-wizard-walk [--data DIR] [--pictures DIR] [--wait SECONDS]\n";
// Longer than any step takes in a working build (the slowest: the write
// with its backup and read-back, under wine): a broken one fails, never
// hangs.
constexpr auto kStepLimit = 60s;
// The question a failed backup asks; the installer wants the backup.
constexpr std::string_view kWithoutBackup = "without a backup?";

struct Args {
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> pictures;
  std::chrono::seconds browse_wait{30};
};

std::optional<Args> ParseArgs(const std::vector<std::string>& args) {
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& value = args[++i];
    if (arg == "--data") {
      out.data = nivar::PathOf(value);
    } else if (arg == "--pictures") {
      out.pictures = nivar::PathOf(value);
    } else if (arg == "--wait") {
      int seconds = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec != std::errc() || end != value.data() + value.size() || seconds < 1) {
        return std::nullopt;
      }
      out.browse_wait = std::chrono::seconds(seconds);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The value of `option` in a box's words ("-message" ...), or "".
std::string OptionOf(const Words& words, const std::string& option) {
  for (std::size_t i = 0; i + 1 < words.size(); i += 2)
    if (words[i] == option) return words[i + 1];
  return "";
}

// One line of the walk's output; "\n" inside a text shows as " / ".
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

class Walk {
 public:
  Walk(Ui& ui, const Args& args) : ui_(ui), args_(args) { AnswerDialogs(); }

  // Runs the walk; true when every step passed.
  bool Run(nivar::App& app) {
    app_ = &app;
    if (!Step("the wizard starts on the selection page", [&] {
          if (!app.Start()) return Fail("start-up ended the wizard");
          return Shown(0, app.pS->path(), "select");
        }))
      return false;
    if (!Step("the browse lists the gateway", [&] { return ListGateway(); })) return false;
    if (!Step("the plant login", [&] { return LogIn(); })) return false;
    struct PageStep {
      int number;
      const char* name;
      std::string path;
    };
    const PageStep pages[] = {{2, "clock", app.p2->path()},
                              {3, "controllers", app.p3->path()},
                              {4, "ip", app.p4->path()},
                              {5, "modbus", app.p5->path()},
                              {6, "apply", app.p6->path()}};
    for (const PageStep& page : pages) {
      const std::string what = std::string("Next shows the ") + page.name + " page";
      if (!Step(what, [&] {
            Invoke(app.b1);
            if (page.number == 3 && !ControllersListed()) return false;
            return Shown(page.number, page.path, page.name);
          }))
        return false;
    }
    if (!Step("Configure shows the preview", [&] { return Preview(); })) return false;
    if (!Step("the write runs through its read-back", [&] { return Write(); })) return false;
    if (!Step("Continue restarts the gateway and the wizard ends", [&] { return Restart(); }))
      return false;
    return Step("the boxes on the way", [&] { return OnlyExpectedBoxes(); });
  }

  // What went wrong in the step under way.
  bool Fail(const std::string& why) {
    why_ = why;
    return false;
  }

 private:
  bool Step(const std::string& what, const std::function<bool()>& step) {
    why_.clear();
    bool ok = false;
    try {
      ok = step();
    } catch (const nivar::tk::TclError& e) {
      why_ = std::string("Tcl: ") + e.what();
    } catch (const nivar::tk::Closing&) {
      why_ = "the wizard closed";
    }
    if (ok) {
      std::cout << "walk: ok: " << what << std::endl;
    } else {
      std::cout << "walk: FAILED: " << what << (why_.empty() ? "" : ": " + OneLine(why_))
                << std::endl;
    }
    return ok;
  }

  // Handles events until `done` holds; false after `limit`, or when the
  // window has gone while `done` still does not hold.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = kStepLimit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!ui_.MainWindowExists()) return done();
      if (!ui_.DoOneEvent(false)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  void Invoke(const std::string& button) { ui_.Call({button, "invoke"}); }
  bool Exists(const std::string& widget) {
    return ui_.MainWindowExists() && ui_.Call({"winfo", "exists", widget}) == "1";
  }
  bool Mapped(const std::string& widget) {
    return ui_.Call({"winfo", "manager", widget}) == "grid";
  }

  // Page `number` is the one shown, its frame on screen; its picture taken.
  bool Shown(int number, const std::string& path, const std::string& name) {
    if (app_->visible != number) {
      return Fail("page " + std::to_string(app_->visible) + " is shown" + LastBox());
    }
    if (!Mapped(path)) return Fail(path + " is not on screen");
    return Picture(".", name);
  }

  // With --pictures: `widget` (the window or a window of its own) as
  // walk-<name>.png.
  bool Picture(const std::string& widget, const std::string& name) {
    if (!args_.pictures) return true;
    ui_.Update();
    const std::filesystem::path file = *args_.pictures / ("walk-" + name + ".png");
    std::string err;
    if (!ui_.SaveWindowPng(widget, nivar::TextOf(file), &err)) {
      return Fail("picture " + nivar::TextOf(file) + ": " + err);
    }
    return true;
  }

  bool ListGateway() {
    nivar::PageS& page = *app_->pS;
    if (!PumpUntil([&] { return !page.listadd().empty(); }, args_.browse_wait)) {
      return Fail("nothing listed in " + std::to_string(args_.browse_wait.count()) +
                  " s: " + ui_.Call({page.lan_note(), "cget", "-text"}));
    }
    const auto entries = ui_.SplitList(ui_.Call({page.list(), "get", "0", "end"}));
    if (!entries || entries->size() != page.listadd().size()) return Fail("unreadable list");
    for (std::size_t i = 0; i < entries->size(); ++i) {
      std::cout << "walk: listed: " << (*entries)[i] << " at " << page.listadd()[i] << std::endl;
    }
    // One gateway is announced in the test's network; the first is taken.
    ui_.Call({page.list(), "selection", "set", "0"});
    return Picture(".", "select");
  }

  bool LogIn() {
    const auto name = nivarctl::EnvironmentValue("NIVAR_PLANT_NAME");
    const auto password = nivarctl::EnvironmentValue("NIVAR_PLANT_PASSWORD");
    if (!name || !password) return Fail("NIVAR_PLANT_NAME and NIVAR_PLANT_PASSWORD are not set");
    // Next logs in with the login page's texts, empty the first time; a
    // gateway that refuses them shows the login page.
    Invoke(app_->b1);
    if (app_->visible == -1) {
      if (!Shown(-1, app_->plog->path(), "login")) return false;
      nivar::SetEntryText(ui_, app_->plog->name_entry(), *name);
      nivar::SetEntryText(ui_, app_->plog->password_entry(), *password);
      Invoke(app_->b1);
    }
    if (app_->visible != 1) return Fail("the gateway did not take the login" + LastBox());
    std::cout << "walk: connected to " << app_->selected_address() << std::endl;
    return Shown(1, app_->p1->path(), "plant");
  }

  // The controllers page shows the gateway's list.
  bool ControllersListed() {
    nivar::Page3& page = *app_->p3;
    const auto listed = [&] {
      for (std::size_t g = 0; g < nivar::kPortGroups; ++g)
        if (!page.statusdev(g).empty()) return true;
      return false;
    };
    if (!PumpUntil(listed)) return Fail("no controller on the page");
    std::size_t count = 0;
    for (std::size_t g = 0; g < nivar::kPortGroups; ++g) count += page.statusdev(g).size();
    std::cout << "walk: " << count << " controllers listed" << std::endl;
    return true;
  }

  bool Preview() {
    nivar::Page6& page = *app_->p6;
    const std::size_t boxes = boxes_.size();
    Invoke(page.configure_button());
    if (!PumpUntil([&] { return Exists(page.preview_window()) || boxes_.size() > boxes; })) {
      return Fail("no preview");
    }
    if (!Exists(page.preview_window())) return Fail("no preview" + LastBox());
    const std::string text = ui_.Call({page.preview_window() + ".text", "get", "1.0", "end"});
    std::cout << "walk: preview: " << OneLine(text.substr(0, text.find('\n'))) << std::endl;
    return Picture(page.preview_window(), "preview");
  }

  bool Write() {
    nivar::Page6& page = *app_->p6;
    const std::size_t boxes = boxes_.size();
    Invoke(page.preview_window() + ".buttons.write");
    // The backup, the write and the read-back run off the UI thread; the
    // read-back's window waits for the installer before the restart.
    if (!PumpUntil([&] { return Exists(page.readback_window()) || boxes_.size() > boxes; })) {
      return Fail("no read-back: " + ui_.Call({page.progress_step(), "cget", "-text"}));
    }
    if (!Exists(page.readback_window())) {
      return Fail("no read-back" + LastBox() + StoppedLine());
    }
    const auto backup = app_->session().last_backup();
    if (!backup) return Fail("no backup before the write");
    std::cout << "walk: backup: " << nivar::TextOf(backup->filename()) << std::endl;
    const std::string text = ui_.Call({page.readback_window() + ".text", "get", "1.0", "end"});
    std::cout << "walk: read-back: " << OneLine(text.substr(0, text.find('\n'))) << std::endl;
    if (text.find(nivar::kAllAsWritten) == std::string::npos) {
      return Fail("the gateway reports other than written: " + OneLine(text));
    }
    return Picture(page.readback_window(), "readback");
  }

  bool Restart() {
    Invoke(app_->p6->readback_window() + ".buttons.ok");
    // The restart's run ends the wizard with its box.
    if (!PumpUntil([&] { return !ui_.MainWindowExists(); })) {
      return Fail("the wizard is still open" + LastBox() + StoppedLine());
    }
    if (boxes_.empty() || OptionOf(boxes_.back(), "-message") != "Application restart!") {
      return Fail("no restart" + LastBox());
    }
    return true;
  }

  // Only the restart's box came up: no error, warning or question on the way.
  bool OnlyExpectedBoxes() {
    if (boxes_.size() != 1) {
      std::string all;
      for (const Words& box : boxes_) all += " [" + OptionOf(box, "-message") + "]";
      return Fail(std::to_string(boxes_.size()) + " boxes:" + all);
    }
    return true;
  }

  std::string LastBox() const {
    if (boxes_.empty()) return "";
    return " (last box: " + OptionOf(boxes_.back(), "-message") + ")";
  }
  std::string StoppedLine() {
    if (!Exists(app_->p6->stopped_line())) return "";
    const std::string line = ui_.Call({app_->p6->stopped_line(), "cget", "-text"});
    return line.empty() ? "" : " (" + line + ")";
  }

  // Tk's dialogs become commands of the walk's own: each box is printed
  // and answered as the installer would, with no window waiting for a
  // click; file dialogs are cancelled.
  void AnswerDialogs() {
    ui_.CreateCommand("tk_messageBox", [this](const Words& words) {
      boxes_.push_back(words);
      const std::string type = OptionOf(words, "-type");
      const std::string message = OptionOf(words, "-message");
      std::string answer = "ok";
      if (type == "yesno" || type == "yesnocancel") answer = "yes";
      if (type == "retrycancel") answer = "retry";
      if (type == "abortretryignore") answer = "abort";
      if (message.find(kWithoutBackup) != std::string::npos) answer = "cancel";
      std::cout << "walk: box: " << OptionOf(words, "-title") << ": " << OneLine(message) << " -> "
                << answer << std::endl;
      ui_.SetResult(answer);
    });
    for (const char* dialog : {"tk_getSaveFile", "tk_getOpenFile", "tk_chooseDirectory"}) {
      const std::string name = dialog;
      ui_.CreateCommand(name, [this, name](const Words&) {
        boxes_.push_back({"-message", name});
        std::cout << "walk: " << name << " -> cancelled" << std::endl;
        ui_.SetResult("");
      });
    }
  }

  Ui& ui_;
  const Args& args_;
  nivar::App* app_ = nullptr;
  std::vector<Words> boxes_;  // every box's words after its name, in order
  std::string why_;
};

}  // namespace

int main(int argc, char** argv) {
  nivar::UseUtf8Console();
  const auto args = ParseArgs(nivar::ProgramArguments(argc, argv));
  if (!args) {
    std::cerr << kUsage;
    return 2;
  }
  std::string err;
  auto ui = Ui::Create(&err);
  if (!ui) {
    std::cerr << "nivar-wizard-walk: " << err << std::endl;
    return 1;
  }
  nivar::App::Options options;
  // The network way: no serial port is looked at.
  options.enumerate = [] { return std::vector<nivar::SerialPortInfo>{}; };
  if (args->data) {
    options.backups_root = *args->data / "backups";
    options.drafts_root = *args->data / "drafts";
  }
  bool ok = false;
  {
    Walk walk(*ui, *args);
    nivar::App app(*ui, options);
    ok = walk.Run(app);
    if (ui->MainWindowExists()) ui->Shutdown();
  }
  std::cout << "walk: " << (ok ? "the wizard walked through to the restart" : "FAILED")
            << std::endl;
  return ok ? 0 : 1;
}
