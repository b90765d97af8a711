// Every page, in each state an installer can bring it to, and every pop-up
// shows its widgets whole in the window at its starting size, with the font
// this machine offers for "Helvetica" (Nimbus Sans on a Debian desktop).

#include <algorithm>
#include <string>

#include "pages/controller_popups.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "pages/page_select.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

struct Size {
  int width;
  int height;
};

class WindowFitTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (AutoStart()) StartSize();
  }

  int Number(const Words& words) { return std::stoi(Call(words)); }

  // The window's size once it is on the screen; the first call keeps it as
  // the starting size.
  Size Window() {
    EXPECT_TRUE(PumpUntil([&] { return Call({"winfo", "ismapped", "."}) == "1"; }));
    Call({"update", "idletasks"});
    return {Number({"winfo", "width", "."}), Number({"winfo", "height", "."})};
  }
  void StartSize() { start_ = Window(); }

  // What the main frame asks for with `page` in its slot: the navigation
  // bar above the page.
  Size Needed(const std::string& page) {
    Call({"update", "idletasks"});
    const std::string nav = app_->navigation;
    return {std::max(Number({"winfo", "reqwidth", nav}), Number({"winfo", "reqwidth", page})),
            Number({"winfo", "reqheight", nav}) + Number({"winfo", "reqheight", page})};
  }

  // `page` fits the window as it started, and the window as it is.
  void ExpectWhole(const std::string& page, const std::string& state) {
    const Size need = Needed(page);
    const Size now = Window();
    EXPECT_LE(need.width, start_.width) << state << ": wider than the starting window";
    EXPECT_LE(need.height, start_.height) << state << ": taller than the starting window";
    EXPECT_LE(need.width, now.width) << state;
    EXPECT_LE(need.height, now.height) << state;
  }

  // A pop-up window is on the screen whole, at least as large as it asks.
  void ExpectPopupWhole(const std::string& window, const std::string& what) {
    ASSERT_TRUE(PumpUntil([&] { return Call({"winfo", "ismapped", window}) == "1"; })) << what;
    Call({"update", "idletasks"});
    const auto n = [&](const char* v) { return Number({"winfo", v, window}); };
    EXPECT_GE(n("width"), n("reqwidth")) << what;
    EXPECT_GE(n("height"), n("reqheight")) << what;
    EXPECT_GE(n("rootx"), 0) << what;
    EXPECT_GE(n("rooty"), 0) << what;
    EXPECT_LE(n("rootx") + n("width"), n("screenwidth")) << what;
    EXPECT_LE(n("rooty") + n("height"), n("screenheight")) << what;
  }

  // The tooltip's label is wide enough for its longest wrapped line.
  void ExpectTipTextWhole(const CreateToolTip& tip) {
    const std::string label = tip.window() + ".text";
    const int text = Number({"font", "measure", Cget(label, "-font"), Cget(label, "-text")});
    const int line = std::min(text, Number({label, "cget", "-wraplength"}));
    const int frame = 2 * (Number({label, "cget", "-padx"}) + Number({label, "cget", "-bd"}));
    EXPECT_GE(Number({"winfo", "width", label}), line + frame) << Cget(label, "-text");
  }

  void ChooseMode(Page4& page, int index) {
    Call({page.mode_menu() + ".menu", "invoke", std::to_string(index)});
  }

  Size start_{};
};

TEST_F(WindowFitTest, StartsAtTheLayoutsSizeOrWhatTheWidestPageNeeds) {
  EXPECT_GE(start_.width, 305);
  EXPECT_GE(start_.height, 690);
  int widest = 0;
  for (const std::string& page :
       {app_->pS->path(), app_->plog->path(), app_->p1->path(), app_->p2->path(), app_->p3->path(),
        app_->p4->path(), app_->p5->path(), app_->p6->path()})
    widest = std::max(widest, Needed(page).width);
  EXPECT_EQ(start_.width, std::max(305, widest));
  EXPECT_EQ(start_.height, 690);
  EXPECT_EQ(Call({"wm", "resizable", "."}), "1 1");
}

TEST_F(WindowFitTest, EveryPageAndStateFits) {
  Page1& p1 = *app_->p1;
  ExpectWhole(p1.path(), "plant page");
  // A refused save marks the fields (style R.TLabel).
  const std::string kept = Text(p1.name_entry());
  Type(p1.name_entry(), "Plant/With#Quotes\"'");
  Type(p1.password_entry(), "");
  p1.SaveConfig();
  ExpectWhole(p1.path(), "plant page with refused fields");
  Type(p1.name_entry(), kept);
  Type(p1.password_entry(), app_->snap().Jcmd19.value("plant_password", ""));
  p1.SaveConfig();
  ASSERT_TRUE(PumpUntil([&] { return !p1.busy(); }));  // its exchanges run aside
  Invoke(p1.upload_button());
  ExpectPopupWhole(p1.popup(), "plant-file pop-up");
  Call({"destroy", p1.popup()});

  Next();
  ExpectWhole(app_->p2->path(), "date and time page");

  Next();
  Page3& p3 = *app_->p3;
  ASSERT_TRUE(PumpUntil([&] { return !p3.statusdev(1).empty(); }));
  const std::string menu = p3.selector() + ".menu";
  const int last = Number({menu, "index", "end"});
  for (int i = 0; i <= last; ++i) {
    const std::string option = Call({menu, "entrycget", std::to_string(i), "-label"});
    Call({menu, "invoke", std::to_string(i)});
    ExpectWhole(p3.path(), "controllers page, " + option);
  }

  Next();
  Page4& p4 = *app_->p4;
  ChooseMode(p4, 0);
  ExpectWhole(p4.path(), "IP page, first mode");
  ChooseMode(p4, 1);
  ExpectWhole(p4.path(), "IP page, second mode");
  for (int mode : {0, 1}) {
    ChooseMode(p4, mode);
    if (!Mapped(p4.ip_entry())) continue;
    Type(p4.ip_entry(), "999.999.999.999");
    Next();  // refused: the page stays with the field marked
    ASSERT_EQ(app_->visible, 4);
    ExpectWhole(p4.path(), "IP page with a refused address");
    Type(p4.ip_entry(), "192.168.1.10");
  }
  Next();
  ASSERT_EQ(app_->visible, 5);
  ExpectWhole(app_->p5->path(), "Modbus page");
  Next();
  ExpectWhole(app_->p6->path(), "apply page");
}

TEST_F(WindowFitTest, ControllerPopUpsAreWholeOnTheScreen) {
  Next();
  Next();
  Page3& p3 = *app_->p3;
  ASSERT_TRUE(PumpUntil([&] { return !p3.statusdev(1).empty(); }));

  // The gateway's own status label sits at the window's right edge; with the
  // window at the screen's right edge its tooltip must still be whole.
  const int screen = Number({"winfo", "screenwidth", "."});
  Call({"wm", "geometry", ".", "+" + std::to_string(screen - start_.width) + "+0"});
  Call({"update"});
  const ControllerWidgets& io = *p3.statusdev(0).at(0);
  Call({"event", "generate", io.label, "<Enter>"});
  ASSERT_TRUE(PumpUntil([&] { return Call({"winfo", "exists", io.ttp->window()}) == "1"; }));
  ExpectPopupWhole(io.ttp->window(), "tooltip");
  ExpectTipTextWhole(*io.ttp);
  Call({"event", "generate", io.label, "<Leave>"});

  ui_->SetVar(p3.selection_var(), "Com 1");
  const ControllerWidgets& first = *p3.statusdev(1).at(0);
  Call({"event", "generate", first.labadd, "<Button-1>"});
  ExpectPopupWhole(first.winres->window(), "erase pop-up");
  Invoke(first.winres->close_button());
}

// The 250-controller plant: its Com 1 group holds far more controllers than
// any window shows. They scroll in the window at its starting height, which
// the controllers page never grows; leaving the page for one that needs less
// brings the window back to its starting size.
class WindowFitLargePlantTest : public WindowFitTest {
 protected:
  std::string StateFile() const override { return "large.json"; }

  // The controllers page, showing Com 1.
  Page3& ControllersOfCom1() {
    Next();
    Next();
    Page3& p3 = *app_->p3;
    EXPECT_TRUE(PumpUntil([&] { return p3.statusdev(1).size() > 12; }));
    ui_->SetVar(p3.selection_var(), "Com 1");
    return p3;
  }
  bool SizeIs(const Size& want) {
    const Size now = Window();
    return now.width == want.width && now.height == want.height;
  }
  // The bottom edge of `widget` and of the window, on the screen.
  int Bottom(const std::string& widget) {
    return Number({"winfo", "rooty", widget}) + Number({"winfo", "height", widget});
  }
  // `widget` is whole inside the scrolled area and the window.
  bool Reached(Page3& p3, const std::string& widget) {
    Call({"update", "idletasks"});
    const std::string canvas = p3.area().canvas();
    const int top = Number({"winfo", "rooty", widget});
    return top >= Number({"winfo", "rooty", canvas}) && Bottom(widget) <= Bottom(canvas) &&
           Bottom(widget) <= Bottom(".");
  }
};

TEST_F(WindowFitLargePlantTest, ALongGroupScrollsInTheStartingHeight) {
  Page3& p3 = ControllersOfCom1();
  const ControllerWidgets& last = *p3.statusdev(1).back();
  // Wider only by what the page needs (its scrollbar), never taller.
  const Size need = Needed(p3.path());
  EXPECT_LE(need.height, start_.height);
  ASSERT_TRUE(PumpUntil([&] { return Window().width >= need.width; }));
  EXPECT_EQ(Window().height, start_.height);
  // The page takes the window's whole height: the area ends at its bottom.
  ASSERT_TRUE(PumpUntil([&] { return Bottom(p3.area().canvas()) == Bottom("."); }));
  EXPECT_FALSE(Reached(p3, last.name));
  Call({p3.area().canvas(), "yview", "moveto", "1"});
  EXPECT_TRUE(Reached(p3, last.name));
  EXPECT_TRUE(Reached(p3, last.serial_number));
  EXPECT_EQ(Window().height, start_.height);

  // The next page needs less: the window is back at its starting size. So
  // it is on the page before this one, coming back through this one.
  Next();
  ASSERT_EQ(app_->visible, 4);
  EXPECT_TRUE(PumpUntil([&] { return SizeIs(start_); }));
  Prev();
  ASSERT_EQ(app_->visible, 3);
  Prev();
  ASSERT_EQ(app_->visible, 2);
  EXPECT_TRUE(PumpUntil([&] { return SizeIs(start_); }));
}

TEST_F(WindowFitLargePlantTest, AResizedWindowHoldsOnThePageAndTheAreaFollowsIt) {
  Page3& p3 = ControllersOfCom1();
  const ControllerWidgets& last = *p3.statusdev(1).back();
  ASSERT_TRUE(PumpUntil([&] { return Bottom(p3.area().canvas()) == Bottom("."); }));
  // The installer makes the window lower, then taller than it started: the
  // area ends at the window's bottom each time, and the last controller is
  // still reached.
  for (const Size size : {Size{start_.width, 400}, Size{start_.width + 60, start_.height + 40}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Call({"wm", "geometry", ".", std::to_string(size.width) + "x" + std::to_string(size.height)});
    ASSERT_TRUE(PumpUntil([&] { return SizeIs(size); }));
    ASSERT_TRUE(PumpUntil([&] { return Bottom(p3.area().canvas()) == Bottom("."); }));
    Call({p3.area().canvas(), "yview", "moveto", "1"});
    EXPECT_TRUE(Reached(p3, last.name));
    // Another group is no reason to change the installer's size.
    ui_->SetVar(p3.selection_var(), "Com 2");
    ui_->SetVar(p3.selection_var(), "Com 1");
    Call({"update"});
    EXPECT_TRUE(SizeIs(size));
  }
  // The next page starts again from the starting size.
  Next();
  EXPECT_TRUE(PumpUntil([&] { return SizeIs(start_); }));
}

TEST_F(WindowFitLargePlantTest, PopUpsOfTheLastControllerAreWholeOnTheScreen) {
  Page3& p3 = ControllersOfCom1();
  // The window at the screen's right edge, as low as it goes.
  const int screen_w = Number({"winfo", "screenwidth", "."});
  const int screen_h = Number({"winfo", "screenheight", "."});
  const Size now = Window();
  Call({"wm", "geometry", ".",
        "+" + std::to_string(screen_w - now.width) + "+" + std::to_string(screen_h - now.height)});
  Call({"update"});
  Call({p3.area().canvas(), "yview", "moveto", "1"});
  Call({"update"});
  const ControllerWidgets& last = *p3.statusdev(1).back();
  ASSERT_TRUE(Reached(p3, last.label));

  Call({"event", "generate", last.label, "<Enter>"});
  ASSERT_TRUE(PumpUntil([&] { return Call({"winfo", "exists", last.ttp->window()}) == "1"; }));
  ExpectPopupWhole(last.ttp->window(), "tooltip");
  Call({"event", "generate", last.label, "<Leave>"});

  Call({"event", "generate", last.labadd, "<Button-1>"});
  ExpectPopupWhole(last.winres->window(), "erase pop-up");
  // Beside its label: at most moved up and left onto the screen.
  const int label_y = Number({"winfo", "rooty", last.labadd});
  const int popup_y = Number({"winfo", "rooty", last.winres->window()});
  EXPECT_LE(popup_y, label_y);
  EXPECT_GE(popup_y + Number({"winfo", "height", last.winres->window()}), label_y);
  Invoke(last.winres->close_button());
}

class WindowFitWithoutUsbTest : public WindowFitTest {
 protected:
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
};

TEST_F(WindowFitWithoutUsbTest, SelectionAndLoginPagesFit) {
  ASSERT_TRUE(app_->Start());
  StartSize();
  ExpectWhole(app_->pS->path(), "selection page");
  // The login page as it is built (it is shown only by a refused login).
  ExpectWhole(app_->plog->path(), "login page");
}

// A gateway port that cannot be opened: the selection page's note says why
// in a long text, wrapped.
using WindowFitRefusedPortTest = WindowFitWithoutUsbTest;

TEST_F(WindowFitRefusedPortTest, SelectionPageWithThePortNoteFits) {
  app_ = std::make_unique<App>(*ui_, RefusedPortOptions());
  ASSERT_TRUE(app_->Start());
  StartSize();
  ASSERT_TRUE(Mapped(app_->pS->usb_note()));
  ExpectWhole(app_->pS->path(), "selection page with the port note");
}

}  // namespace
}  // namespace nivar::testing
