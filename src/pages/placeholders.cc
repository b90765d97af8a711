/*
 * Puts up simple pages with fixed navigation results and no exchange with a gateway. Each
 * constructor makes the heading, show places the page and returns its number, and the selection
 * and login pages' hide always reports that there is nothing to go on with, leaving the page in
 * place.
 */
#include "pages/placeholders.h"

namespace nivar {

namespace {

constexpr int kTitleWidth = 30;
constexpr int kNoteWrap = 260;
constexpr int kNoteWidth = 40;
constexpr int kNotePadY = 10;

}  // namespace

void PageS::Note(const std::string& text) {
  ui_.Call({"ttk::label", note(), "-text", text, "-style", "Bk.TLabel", "-wraplength",
            std::to_string(kNoteWrap), "-width", std::to_string(kNoteWidth)});
  Grid(ui_, note(),
       {"-row", "2", "-column", "0", "-columnspan", "2", "-padx", std::to_string(colpadx), "-pady",
        std::to_string(kNotePadY)});
}

// The note is created here because show only reconfigures it, and Tk fails on a label that does
// not exist.
PageS::PageS(PageHost& host) : Page(host, host.main_frame() + ".ps", kHalfColumns) {
  Heading("Select device", kTitleWidth);
  Note(kNoGateway);
}

int PageS::show() {
  host_.SetPrev(false);
  // A gateway port that was found but could not be opened says why, instead
  // of asking for a cable that is already there.
  const std::string problem = host_.port_problem();
  ui_.Call({note(), "configure", "-text", problem.empty() ? kNoGateway : problem});
  Place();
  return 0;
}

std::string PageS::hide() { return ""; }

PageLogin::PageLogin(PageHost& host) : Page(host, host.main_frame() + ".plog", kHalfColumns) {
  Heading("Plant login", kTitleWidth);
}

int PageLogin::show() {
  host_.SetPrev(true);
  Place();
  return -1;
}

// Does not withdraw the page; only hidenops takes it down.
bool PageLogin::hide() { return false; }

void PageLogin::hidenops() { Withdraw(); }

Page3::Page3(PageHost& host) : Page(host, host.main_frame() + ".p3", kHalfColumns) {
  Heading("3. Controllers", kTitleWidth);
}

int Page3::show() {
  // Cleared on each show because hide leaves it set; otherwise a second visit would begin with
  // stop_threads() already true.
  stop_threads_ = false;
  Place();
  return 3;
}

void Page3::hide() {
  Withdraw();
  stop_threads_ = true;
}

void Page3::Clean() {}

Page6::Page6(PageHost& host) : Page(host, host.main_frame() + ".p6", kHalfColumns) {
  Heading("6. Apply configuration", kTitleWidth);
}

int Page6::show() {
  host_.SetNext(false);
  Place();
  return 6;
}

void Page6::hide() { Withdraw(); }

}  // namespace nivar
