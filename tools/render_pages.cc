// nivar-render-pages OUTDIR [PORT]: draws every wizard page against the
// simulated gateway and writes each as a PNG, so a reviewer can see the
// pages without running anything. Needs a display; scripts/render-pages.sh
// runs it under Xvfb, scripts/render-windows-pages.sh the Windows build
// under wine and Xvfb. On Linux the gateway is on the wizard's USB line; on
// Windows it is on the network at 127.0.0.1 and the wizard logs in to it
// (see render_gateway.h). The picture of a port in use holds the gateway's
// pseudo-terminal on Linux; on Windows it holds the COM port PORT and is
// left out without it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/program.h"
#include "pages/controller_popups.h"
#include "pages/draft_keeper.h"
#include "pages/gateway_browse.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "pages/page_select.h"
#include "pages/widgets.h"
#include "protocol/path_text.h"
#include "record/draft_store.h"
#include "render_gateway.h"

namespace nivar::sim {
extern const std::string_view kDefaultState;
}

namespace {

// Labels whose text was wider than the label in a picture, over the run.
int cut_labels = 0;

// The font a label draws its text in.
std::string FontOf(nivar::tk::Ui& ui, const std::string& label, const std::string& cls) {
  std::string font = ui.Call({label, "cget", "-font"});
  if (!font.empty() || cls != "TLabel") return font.empty() ? "TkDefaultFont" : font;
  std::string style = ui.Call({label, "cget", "-style"});
  if (style.empty()) style = "TLabel";
  font = ui.Call({"ttk::style", "lookup", style, "-font"});
  return font.empty() ? "TkDefaultFont" : font;
}

// Says on the console what of the pictured window is cut: a main frame
// larger than the window, and each mapped label, on one line (a label that
// wraps is left out), narrower than its text in its font.
void ReportCuts(nivar::tk::Ui& ui, const std::string& name) {
  const auto num = [&](const char* what, const std::string& w) {
    return std::stoi(ui.Call({"winfo", what, w}));
  };
  const std::string frame = ".f";
  if (num("exists", frame) && (num("reqwidth", frame) > num("width", ".") ||
                               num("reqheight", frame) > num("height", "."))) {
    std::cout << "nivar-render-pages: " << name << ": the window, "
              << ui.Call({"winfo", "geometry", "."}) << ", is smaller than its page, "
              << num("reqwidth", frame) << "x" << num("reqheight", frame) << std::endl;
    ++cut_labels;
  }
  std::vector<std::string> todo{"."};
  while (!todo.empty()) {
    const std::string w = todo.back();
    todo.pop_back();
    const auto children = ui.SplitList(ui.Call({"winfo", "children", w}));
    if (children) todo.insert(todo.end(), children->begin(), children->end());
    const std::string cls = ui.Call({"winfo", "class", w});
    if ((cls != "TLabel" && cls != "Label") || !num("ismapped", w)) continue;
    const std::string wrap = ui.Call({w, "cget", "-wraplength"});
    if (!wrap.empty() && wrap != "0") continue;
    const std::string var = ui.Call({w, "cget", "-textvariable"});
    const std::string text =
        var.empty() ? ui.Call({w, "cget", "-text"}) : ui.GetVar(var).value_or("");
    if (text.empty() || text.find('\n') != std::string::npos) continue;
    const int needed = std::stoi(ui.Call({"font", "measure", FontOf(ui, w, cls), text}));
    if (needed <= num("width", w)) continue;
    std::cout << "nivar-render-pages: " << name << ": " << w << " cuts \"" << text << "\" ("
              << needed << " px in " << num("width", w) << ")" << std::endl;
    ++cut_labels;
  }
}

bool Snap(nivar::tk::Ui& ui, const std::filesystem::path& dir, const std::string& name) {
  ui.Update();
  ReportCuts(ui, name);
  std::string err;
  if (!ui.SaveWindowPng(".", nivar::TextOf(dir / (name + ".png")), &err)) {
    std::cerr << "nivar-render-pages: " << name << ": " << err << std::endl;
    return false;
  }
  std::cout << nivar::TextOf(dir / (name + ".png")) << std::endl;
  return true;
}

// Pictures the window with a borderless pop-up window over it: the pop-up
// is its own top-level window, so it is read on its own and copied onto the
// window's picture where it sits on the screen. The picture grows to hold a
// pop-up that reaches past the window's edge, as the installer sees it.
bool SnapWithPopup(nivar::tk::Ui& ui, const std::filesystem::path& dir, const std::string& name,
                   const std::string& popup) {
  ui.Update();
  const std::filesystem::path main_file = dir / (name + ".main.tmp.png");
  const std::filesystem::path popup_file = dir / (name + ".popup.tmp.png");
  std::string err;
  bool ok = ui.SaveWindowPng(".", nivar::TextOf(main_file), &err) &&
            ui.SaveWindowPng(popup, nivar::TextOf(popup_file), &err);
  if (ok) {
    const auto num = [&](const std::string& what, const std::string& w) {
      return std::stoi(ui.Call({"winfo", what, w}));
    };
    const int x = num("rootx", popup) - num("rootx", ".");
    const int y = num("rooty", popup) - num("rooty", ".");
    const int width = std::max(num("width", "."), x + num("width", popup));
    const int height = std::max(num("height", "."), y + num("height", popup));
    const std::string out = ui.Call({"image", "create", "photo", "-width", std::to_string(width),
                                     "-height", std::to_string(height)});
    const std::string main_image =
        ui.Call({"image", "create", "photo", "-file", nivar::TextOf(main_file)});
    const std::string popup_image =
        ui.Call({"image", "create", "photo", "-file", nivar::TextOf(popup_file)});
    ui.Call({out, "copy", main_image, "-to", "0", "0"});
    ui.Call({out, "copy", popup_image, "-to", std::to_string(x), std::to_string(y)});
    ui.Call({out, "write", nivar::TextOf(dir / (name + ".png")), "-format", "png"});
    ui.Call({"image", "delete", out, main_image, popup_image});
  }
  std::filesystem::remove(main_file);
  std::filesystem::remove(popup_file);
  if (!ok) {
    std::cerr << "nivar-render-pages: " << name << ": " << err << std::endl;
    return false;
  }
  std::cout << nivar::TextOf(dir / (name + ".png")) << std::endl;
  return true;
}

// Handles events for `span`, long enough for a poll or a pop-up's timer.
void Pump(nivar::tk::Ui& ui, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    ui.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Handles events until `done` holds; false after a generous cap.
bool PumpUntil(nivar::tk::Ui& ui, const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    ui.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Exists(nivar::tk::Ui& ui, const std::string& widget) {
  return !widget.empty() && ui.Call({"winfo", "exists", widget}) == "1";
}

// The workbook the upload picture loads: a fixture the profile tests compile.
std::filesystem::path Workbook() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "profile" /
         "fixtures" / "boiler.xlsx";
}

// The controllers page in each selection, its tooltip and erase pop-up, and
// the progress of a profile upload.
bool RenderControllers(nivar::tk::Ui& ui, nivar::App& app, nivar::render::PictureGateway& gateway,
                       const std::filesystem::path& dir) {
  nivar::Page3& page = *app.p3;
  const auto select = [&](const std::string& option) {
    ui.SetVar(page.selection_var(), option);
    Pump(ui, std::chrono::milliseconds(200));
  };
  const std::pair<const char*, const char*> selections[] = {
      {"Com 1", "3-controllers-com1"},
      {"Com 2", "3-controllers-com2"},
      {"Vitual Devices", "3-controllers-virtual"},
      {"Custom", "3-controllers-custom"}};
  bool ok = true;
  for (const auto& [option, name] : selections) {
    select(option);
    ok = ok && Snap(ui, dir, name);
  }

  // The tooltip over the gateway's own status label.
  select("Internal");
  const nivar::ControllerWidgets& io = *page.statusdev(0).at(0);
  ui.Call({"event", "generate", io.label, "<Enter>"});
  if (!PumpUntil(ui, [&] { return Exists(ui, io.ttp->window()); })) {
    std::cerr << "nivar-render-pages: the tooltip did not open" << std::endl;
    return false;
  }
  Pump(ui, std::chrono::milliseconds(300));  // let the tooltip draw its text
  ok = ok && SnapWithPopup(ui, dir, "3-controllers-tooltip", io.ttp->window());
  ui.Call({"event", "generate", io.label, "<Leave>"});

  // The erase pop-up of the first Com 1 controller.
  select("Com 1");
  const nivar::ControllerWidgets& first = *page.statusdev(1).at(0);
  ui.Call({"event", "generate", first.labadd, "<Button-1>"});
  if (!PumpUntil(ui, [&] { return Exists(ui, first.winres->window()); })) {
    std::cerr << "nivar-render-pages: the erase pop-up did not open" << std::endl;
    return false;
  }
  Pump(ui, std::chrono::milliseconds(300));
  ok = ok && SnapWithPopup(ui, dir, "3-controllers-erase", first.winres->window());
  ui.Call({first.winres->close_button(), "invoke"});

  // A profile upload, pictured while its second chunk is on the line. The
  // file dialog answers with the workbook and message boxes answer at once;
  // the gateway answers at its line's pace (slower, see Pace), so each
  // chunk takes a while, and the picture is taken once the box names the
  // second.
  select("Custom");
  ui.SetVar("::render_workbook", nivar::TextOf(Workbook()));
  ui.EvalLiteral(R"tcl(
    proc ::tk_getOpenFile {args} { return $::render_workbook }
    proc ::tk_messageBox {args} { return ok }
  )tcl");
  gateway.Pace(true);
  const nivar::ControllerWidgets& target = *page.statusdev(nivar::kPortGroups - 1).at(0);
  ui.Call({target.MyButton, "invoke"});
  const bool second =
      PumpUntil(
          ui,
          [&] {
            return !page.loading() ||
                   (Exists(ui, page.progress_chunk()) &&
                    ui.Call({page.progress_chunk(), "cget", "-text"}).rfind("chunk 2 of", 0) == 0);
          }) &&
      page.loading();
  if (second) ok = Snap(ui, dir, "3-controllers-upload") && ok;
  const bool ended = PumpUntil(ui, [&] { return !page.loading(); });
  gateway.Pace(false);
  if (!second || !ended) {
    std::cerr << "nivar-render-pages: the upload showed no second chunk" << std::endl;
    return false;
  }
  select("Internal");
  return ok;
}

// The apply page's write: the preview of a few changes, the progress on a
// line paced as a real gateway's, and the read-back of a gateway that kept
// its parity. The write stops there, before the restart.
bool RenderApply(nivar::tk::Ui& ui, nivar::App& app, nivar::sim::GatewayModel& model,
                 nivar::render::PictureGateway& gateway, const std::filesystem::path& dir) {
  nivar::Page6& page = *app.p6;
  nivar::SetEntryText(ui, app.p3->statusdev(1).at(1)->name, "Cold room 2");
  ui.SetVar(app.p2->zone_var(), "UTC+02:00");
  ui.SetVar(ui.Call({app.p5->parity_option(), "cget", "-textvariable"}), "Odd");
  model.KeepOnCommand(37, "/modbus/modbus_rtu/parity");

  ui.Call({page.configure_button(), "invoke"});
  if (!Exists(ui, page.preview_window())) {
    std::cerr << "nivar-render-pages: the preview did not open" << std::endl;
    return false;
  }
  Pump(ui, std::chrono::milliseconds(300));
  bool ok = SnapWithPopup(ui, dir, "6-apply-preview", page.preview_window());

  gateway.Pace(true);
  ui.Call({page.preview_window() + ".buttons.write", "invoke"});
  ok = PumpUntil(ui,
                 [&] {
                   return ui.Call({page.progress_count(), "cget", "-text"}) == "controller 4 of 11";
                 }) &&
       Snap(ui, dir, "6-apply-progress") && ok;
  gateway.Pace(false);

  if (!PumpUntil(ui, [&] { return Exists(ui, page.readback_window()); })) {
    std::cerr << "nivar-render-pages: the read-back did not come" << std::endl;
    return false;
  }
  Pump(ui, std::chrono::milliseconds(300));
  return SnapWithPopup(ui, dir, "6-apply-readback", page.readback_window()) && ok;
}

// The large plant's Com 1 group, far longer than the window, scrolled to its
// last controller.
bool RenderLongGroup(nivar::tk::Ui& ui, nivar::App& app, const std::filesystem::path& dir) {
  app.nextb();
  app.nextb();
  nivar::Page3& page = *app.p3;
  if (!PumpUntil(ui, [&] { return page.statusdev(1).size() > 1; })) {
    std::cerr << "nivar-render-pages: the large plant's controllers did not come" << std::endl;
    return false;
  }
  ui.SetVar(page.selection_var(), "Com 1");
  Pump(ui, std::chrono::milliseconds(200));
  ui.Call({page.area().canvas(), "yview", "moveto", "1"});
  Pump(ui, std::chrono::milliseconds(300));  // the rows moved into view draw
  return Snap(ui, dir, "3-controllers-large");
}

// The selection page's browse, replaced: the pictures show what a browse
// reports without the PC's network ever being searched.
class PictureBrowse {
 public:
  nivar::BrowseStarter Starter() {
    return [this](nivar::GatewayFound found, nivar::BrowseStatusChanged status,
                  std::string* err) -> std::unique_ptr<nivar::Browse> {
      if (!refusal.empty()) {
        *err = refusal;
        return nullptr;
      }
      found_ = std::move(found);
      status_ = std::move(status);
      status_(nivar::BrowseStatus{{"eth0 (192.168.1.5)", "wlan0 (10.0.0.4)"}, ""});
      return std::make_unique<nivar::Browse>();
    };
  }
  void Found(const std::string& name, const std::string& address) { found_(name, address); }

  std::string refusal;  // the next start fails with this

 private:
  nivar::GatewayFound found_;
  nivar::BrowseStatusChanged status_;
};

// Pictures the message box that `action` raises over the window once it is
// drawn, then answers it.
bool SnapBox(nivar::tk::Ui& ui, const std::filesystem::path& dir, const std::string& name,
             const std::function<void()>& action) {
  bool ok = false;
  ui.CreateCommand("::render_snap_box",
                   [&](const auto& args) { ok = SnapWithPopup(ui, dir, name, args.at(0)); });
  ui.EvalLiteral(R"tcl(
    proc ::tk_messageBox {args} {
      after 0 ::render_await_box
      return [::tk::MessageBox {*}$args]
    }
    proc ::render_await_box {} {
      set w .__tk__messagebox
      if {![winfo exists $w.ok] || ![winfo viewable $w]} {
        after 20 ::render_await_box
        return
      }
      after 300 [list ::render_box_up $w]
    }
    proc ::render_box_up {w} {
      ::render_snap_box $w
      $w.ok invoke
    }
  )tcl");
  action();
  ui.DeleteCommand("::render_snap_box");
  return ok;
}

// The selection page in each of its states: searching with a gateway found,
// nothing found after the delay, a LAN that cannot be searched, and a typed
// address that is not one (last: the entry stays marked).
bool RenderSelection(nivar::tk::Ui& ui, nivar::App& app, PictureBrowse& browse,
                     const std::filesystem::path& dir) {
  nivar::PageS& page = *app.pS;
  browse.Found("NIVAR-Bar Roma", "192.168.1.20");
  Pump(ui, std::chrono::milliseconds(300));
  ui.Call({page.list(), "selection", "set", "0"});
  bool ok = Snap(ui, dir, "0-select-device");

  page.show();
  ok = ok && PumpUntil(ui, [&] { return ui.Call({"winfo", "manager", page.hint()}) == "grid"; });
  ok = ok && Snap(ui, dir, "0-select-nothing-found");

  browse.refusal = "mDNS socket on port 5353: No such device";
  page.show();
  ok = ok && Snap(ui, dir, "0-select-no-lan");
  browse.refusal.clear();

  page.show();
  ok = ok && PumpUntil(ui, [&] { return ui.Call({"winfo", "manager", page.hint()}) == "grid"; });
  nivar::SetEntryText(ui, page.address_entry(), "192.168.1.300");
  return ok && SnapBox(ui, dir, "0-select-invalid-address", [&] { app.nextb(); });
}

// Which wizard a run pictures: the gateway's pages (found on USB on Linux,
// logged in to on the network on Windows), the selection page's searches
// without a gateway on USB, the selection page with the gateway's port held
// by another program, the 250-controller plant of sim/examples/large.json,
// or the offer of a draft.
enum class Way { kPages, kSelection, kRefusedPort, kLargePlant, kDraft };

nivar::Json PlantState(Way way) {
  if (way != Way::kLargePlant) return nivar::Json::parse(nivar::sim::kDefaultState);
  std::ifstream large(std::filesystem::path(__FILE__).parent_path().parent_path() / "sim" /
                      "examples" / "large.json");
  return nivar::Json::parse(large, nullptr, false);
}

// The edits a cut-off session left for the default gateway: a few fields on
// four pages and one controller's name.
bool PutDraft(const nivar::Json& state, const std::filesystem::path& folder) {
  nivar::Draft d;
  d.identity = {state["plant"].value("plant_part_num", ""),
                state["network"].value("wlan_bssid", "")};
  d.saved = 1797362084;  // 2026-12-15T19:14:44Z
  d.pages.push_back({"Plant", {{"name", "Plant Name", "Café Central Nord", ""}}});
  d.pages.push_back({"Date and time", {{"zone", "Time zone", "UTC+02:00", "UTC+01:00"}}});
  d.pages.push_back({"IP address", {{"ip", "IP address", "192.168.1.60", ""}}});
  d.pages.push_back({"Modbus", {{"listen_port", "Listening port", "5020", "502"}}});
  const nivar::Json& first = state["controllers"].at(0);
  d.controllers.push_back({0,
                           0,
                           1,
                           first.value("serial_number", ""),
                           first.value("unit_name", ""),
                           {{"name", first.value("unit_name", "") + ": name", "Boiler room I/O",
                             first.value("unit_name", "")}}});
  std::string err;
  if (nivar::DraftStore(folder).Save(d, &err)) return true;
  std::cerr << "nivar-render-pages: draft: " << err << std::endl;
  return false;
}

// A folder of the run's own under the system's temporary folder.
std::filesystem::path MakeRunFolder(std::string* err) {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return *err = "no temporary folder: " + ec.message(), std::filesystem::path();
  std::random_device random;
  for (int i = 0; i < 100; ++i) {
    const std::filesystem::path folder = temp / ("nivar-render-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder, ec)) return folder;
    if (ec) break;
  }
  *err = "cannot make a folder in " + nivar::TextOf(temp) + (ec ? ": " + ec.message() : "");
  return {};
}

// Brings the wizard from its start to the gateway's first page. On USB it
// is there already; on the network the gateway's address is typed on the
// selection page and the login page, when the gateway asks for one, is
// given the plant's name and password (pictured first when `login` names
// the picture).
bool EnterGateway(nivar::tk::Ui& ui, nivar::App& app, const nivar::render::PictureGateway& gateway,
                  const nivar::Json& plant, const std::filesystem::path& dir,
                  const std::string& login) {
  if (gateway.address().empty()) return true;
  nivar::SetEntryText(ui, app.pS->address_entry(), gateway.address());
  app.nextb();
  if (app.visible == -1) {
    nivar::SetEntryText(ui, app.plog->name_entry(), plant.value("plant_name", ""));
    nivar::SetEntryText(ui, app.plog->password_entry(), plant.value("plant_password", ""));
    if (!login.empty() && !Snap(ui, dir, login)) return false;
    app.nextb();
  }
  // The plant page, or the offer of a draft before it.
  if (app.visible == 1 || Exists(ui, nivar::DraftKeeper::kOfferWindow)) {
    Pump(ui, std::chrono::milliseconds(1000));  // the first status poll and the clock tick
    return true;
  }
  std::cerr << "nivar-render-pages: the login at " << gateway.address() << " failed" << std::endl;
  return false;
}

// Runs the wizard once, the way `way` says. `port` is the COM port a
// Windows picture of a port in use holds.
bool Render(const std::filesystem::path& dir, Way way, const std::string& port) {
  std::string err;
  auto model = nivar::sim::GatewayModel::FromJson(PlantState(way), &err);
  if (!model) return std::cerr << err << std::endl, false;
  nivar::render::PictureGateway gateway(*model);
  if (!gateway.Start(&err)) return std::cerr << err << std::endl, false;
  // The port is held here, as by another program, so the wizard cannot
  // take it.
  std::vector<nivar::SerialPortInfo> ports;
  if (way == Way::kRefusedPort) {
    std::string device;
    if (!gateway.HoldPort(port, &device, &err)) {
      std::cout << "nivar-render-pages: no picture of a port in use: " << err << std::endl;
      return true;
    }
    ports.push_back({device, "gateway", "USB VID:PID=0483:5740"});
  } else if (way != Way::kSelection) {
    ports = gateway.UsbPorts();
  }
  auto ui = nivar::tk::Ui::Create(&err);
  if (!ui) return std::cerr << err << std::endl, false;
  const std::filesystem::path data = MakeRunFolder(&err);
  if (data.empty()) return std::cerr << "nivar-render-pages: " << err << std::endl, false;
  struct RemoveAfter {
    std::filesystem::path folder;
    ~RemoveAfter() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } remove_after{data};
  bool ok = true;
  {
    PictureBrowse browse;
    nivar::App::Options options;
    // The write's backup and report go to a folder of the run's own.
    options.backups_root = data / "backups";
    options.drafts_root = data / "drafts";
    if (way == Way::kDraft && !PutDraft(PlantState(way), options.drafts_root)) return false;
    // Never the PC's network: the stand-in reports what the pictures show.
    options.browse = browse.Starter();
    options.periods.nothing_found = std::chrono::milliseconds(200);
    options.enumerate = [ports] { return ports; };
    nivar::App app(*ui, options);
    if (!app.Start()) return false;
    // Let the first status poll and the clock tick land.
    for (int i = 0; i < 50; ++i) {
      ui->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (way == Way::kPages) {
      std::cout << "nivar-render-pages: tk scaling " << ui->Call({"tk", "scaling"}) << ", window "
                << ui->Call({"winfo", "width", "."}) << "x" << ui->Call({"winfo", "height", "."})
                << " on a screen of " << ui->Call({"winfo", "screenwidth", "."}) << "x"
                << ui->Call({"winfo", "screenheight", "."}) << std::endl;
    }
    const nivar::Json plant = model->state()["plant"];
    if (way == Way::kSelection) {
      ok = RenderSelection(*ui, app, browse, dir);
    } else if (way == Way::kRefusedPort) {
      ok = Snap(*ui, dir, "0-select-usb-problem");
    } else if (way == Way::kLargePlant) {
      ok = EnterGateway(*ui, app, gateway, plant, dir, "") && RenderLongGroup(*ui, app, dir);
    } else if (way == Way::kDraft) {
      ok = EnterGateway(*ui, app, gateway, plant, dir, "") &&
           Exists(*ui, nivar::DraftKeeper::kOfferWindow) &&
           SnapWithPopup(*ui, dir, "1-draft-offer", nivar::DraftKeeper::kOfferWindow);
    } else {
      ok = EnterGateway(*ui, app, gateway, plant, dir, "0-login");
      const char* names[] = {"1-plant",      "2-date-time", "3-controllers",
                             "4-ip-address", "5-modbus",    "6-apply"};
      for (int i = 0; i < 6 && ok; ++i) {
        ok = Snap(*ui, dir, names[i]);
        if (i == 0) {
          // The plant page with a refused save: the marks an installer sees.
          const std::string entry = app.p1->name_entry();
          const std::string kept = nivar::EntryText(*ui, entry);
          nivar::SetEntryText(*ui, entry, "Plant/With#Quotes\"'");
          nivar::SetEntryText(*ui, app.p1->password_entry(), "");
          app.p1->SaveConfig();
          ok = ok && PumpUntil(*ui, [&] { return !app.p1->busy(); }) &&
               Snap(*ui, dir, "1-plant-invalid");
          nivar::SetEntryText(*ui, entry, kept);
          nivar::SetEntryText(*ui, app.p1->password_entry(),
                              app.snap().Jcmd19.value("plant_password", ""));
          app.p1->SaveConfig();
          // The save's exchanges run off the UI thread; the page is left
          // once they have ended, as the wizard's disabled Next has it.
          ok = ok && PumpUntil(*ui, [&] { return !app.p1->busy(); });
        }
        if (i == 2) ok = ok && RenderControllers(*ui, app, gateway, dir);
        app.nextb();
      }
      ok = ok && RenderApply(*ui, app, *model, gateway, dir);
    }
    ui->Shutdown();
  }
  gateway.Stop();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  nivar::UseUtf8Console();
  const std::vector<std::string> args = nivar::ProgramArguments(argc, argv);
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: nivar-render-pages OUTDIR [PORT]\n";
    return 2;
  }
  const std::filesystem::path dir = nivar::PathOf(args[0]);
  const std::string port = args.size() > 1 ? args[1] : "";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "nivar-render-pages: " << args[0] << ": " << ec.message() << std::endl;
    return 1;
  }
  bool ok = Render(dir, Way::kPages, port) && Render(dir, Way::kSelection, port) &&
            Render(dir, Way::kRefusedPort, port) && Render(dir, Way::kLargePlant, port) &&
            Render(dir, Way::kDraft, port);
  if (cut_labels == 0) std::cout << "nivar-render-pages: every picture whole" << std::endl;
  if (cut_labels > 0) std::cout << "nivar-render-pages: " << cut_labels << " cuts" << std::endl;
  return ok ? 0 : 1;
}
