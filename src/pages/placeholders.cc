#include "pages/placeholders.h"

#include "app/app.h"
#include "pages/widgets.h"

namespace nivar {

namespace {

void Title(tk::Ui& ui, const std::string& path, const std::string& text) {
  ui.Call({"ttk::label", path + ".title", "-text", text, "-style", "TLabel", "-width", "30"});
  Grid(ui, path + ".title", {"-row", "0", "-column", "0", "-columnspan", "2"});
  ui.Call({"ttk::separator", path + ".sep", "-orient", "horizontal"});
  Grid(ui, path + ".sep", {"-row", "1", "-column", "0", "-columnspan", "2", "-sticky", "ew"});
}

void Note(tk::Ui& ui, const std::string& path, const std::string& text) {
  ui.Call({"ttk::label", path + ".note", "-text", text, "-style", "Bk.TLabel", "-wraplength",
           "260", "-width", "40"});
  Grid(ui, path + ".note", {"-row", "2", "-column", "0", "-columnspan", "2", "-padx", "5",
                            "-pady", "10"});
}

}  // namespace

PageS::PageS(App& app) : Page(app, app.frame + ".ps", colwidth / 2, colwidth / 2) {
  Title(ui_, path_, "Select device");
  Note(ui_, path_,
       "No gateway was found on USB. Connect the gateway with its USB cable and start the "
       "wizard again.");
}

int PageS::show() {
  app_.SetPrev(false);
  Place();
  return 0;
}

std::string PageS::hide() { return ""; }

PageLogin::PageLogin(App& app) : Page(app, app.frame + ".plog", colwidth / 2, colwidth / 2) {
  Title(ui_, path_, "Plant login");
}

int PageLogin::show() {
  app_.SetPrev(true);
  Place();
  return -1;
}

bool PageLogin::hide() { return false; }

void PageLogin::hidenops() { Withdraw(); }

Page3::Page3(App& app) : Page(app, app.frame + ".p3", colwidth / 2, colwidth / 2) {
  Title(ui_, path_, "3. Controllers");
}

int Page3::show() {
  stop_threads_ = false;
  Place();
  return 3;
}

void Page3::hide() {
  Withdraw();
  stop_threads_ = true;
}

void Page3::Clean() {}

Page6::Page6(App& app) : Page(app, app.frame + ".p6", colwidth / 2, colwidth / 2) {
  Title(ui_, path_, "6. Apply configuration");
}

int Page6::show() {
  app_.SetNext(false);
  Place();
  return 6;
}

void Page6::hide() { Withdraw(); }

}  // namespace nivar
