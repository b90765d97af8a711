// The controllers page's scrolled area with the 250-controller plant: every
// controller of a long group can be brought into view by the scrollbar, the
// wheel and the keyboard, the area follows the group shown and starts at its
// top, and the pop-ups open beside a controller scrolled to the end.

#include <string>
#include <vector>

#include "pages/controller_popups.h"
#include "pages/page3.h"
#include "support/controllers_fixture.h"

namespace nivar::testing {
namespace {

class Page3ScrollTest : public ControllersFixture {
 protected:
  std::string StateFile() const override { return "large.json"; }

  void SetUp() override {
    ControllersFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_ = std::make_unique<Page3>(*host_);
    page_->show();
    page_->StopThreads();  // each test refreshes when it wants to
    Select("Com 1");
  }
  void DestroyPages() override { page_.reset(); }

  Page3& page() { return *page_; }
  ScrolledArea& area() { return page().area(); }
  const std::vector<std::unique_ptr<ControllerWidgets>>& Group(std::size_t g) {
    return page().statusdev(g);
  }
  void Select(const std::string& text) {
    ui_->SetVar(page().selection_var(), text);
    ui_->Update();
  }
  bool Shows(const std::string& widget) { return InView(area().canvas(), widget); }
  /// The top of the view, as a fraction of the rows' height.
  double Top() { return std::stod(ui_->SplitList(Call({area().canvas(), "yview"}))->at(0)); }
  std::unique_ptr<Page3> page_;
};

TEST_F(Page3ScrollTest, TheScrollbarReachesTheLastControllerOfALongGroup) {
  const auto& com1 = Group(1);
  ASSERT_GT(com1.size(), 12u);
  const ControllerWidgets& first = *com1.front();
  const ControllerWidgets& last = *com1.back();
  EXPECT_TRUE(Shows(first.name));
  EXPECT_FALSE(Shows(last.name));
  EXPECT_EQ(Call({"winfo", "manager", area().scrollbar()}), "grid");

  // Dragging the scrollbar to its end sends its command "moveto 1.0".
  const std::string drag = Cget(area().scrollbar(), "-command");
  Call({drag, "moveto", "1.0"});
  EXPECT_TRUE(Shows(last.name));
  EXPECT_TRUE(Shows(last.serial_number));
  EXPECT_FALSE(Shows(first.name));
  ui_->Update();
  EXPECT_EQ(ui_->SplitList(Call({area().scrollbar(), "get"}))->at(1), "1.0");

  // What is typed there is what the apply page reads.
  Type(last.name, "Walk-in freezer 2");
  EXPECT_EQ(page().Values(last).name, "Walk-in freezer 2");

  // A page up by the scrollbar leaves the end.
  Call({drag, "scroll", "-1", "pages"});
  EXPECT_FALSE(Shows(last.name));
}

// Far more notches than any group's rows take to scroll through.
constexpr int kMostNotches = 1000;

TEST_F(Page3ScrollTest, TheWheelScrollsOverEveryKindOfWidgetInTheArea) {
  const auto& com1 = Group(1);
  const ControllerWidgets& last = *com1.back();
  // Down over whichever name entry is in view (the view only moves down, so
  // the search goes on from the last one found), until the last one is.
  int notches = 0;
  std::size_t over = 0;
  while (!Shows(last.name)) {
    while (over < com1.size() && !Shows(com1[over]->name)) ++over;
    ASSERT_LT(over, com1.size()) << "no name entry in view after " << notches << " notches";
    // A wheel that never moves the view would turn here for ever.
    ASSERT_LT(notches, kMostNotches) << "the last name entry is still out of view";
    WheelOver(com1[over]->name, true);
    ++notches;
  }
  EXPECT_GT(notches, 1);

  // Up over a status label, an address label, a separator, the area's
  // background, and as <MouseWheel> (a positive delta is up).
  for (const std::string& over :
       {last.label, last.labadd, last.prefix + "_sep", area().canvas(), area().rows()}) {
    SCOPED_TRACE(over);
    const double before = Top();
    WheelOver(over, false);
    EXPECT_LT(Top(), before);
  }
  const double before = Top();
  Call({"event", "generate", last.name, "<MouseWheel>", "-delta", "240"});
  EXPECT_LT(Top(), before);

  // Over a check button: the emulated controllers of the other group.
  Select("Vitual Devices");
  const auto& other = Group(4);
  std::string check;
  for (const auto& set : other)
    if (Exists(set->prefix + "_virtcheck")) check = set->prefix + "_virtcheck";
  ASSERT_FALSE(check.empty());
  WheelOver(check, true);
  EXPECT_GT(Top(), 0.0);
}

TEST_F(Page3ScrollTest, TabWalksTheGroupsEntriesAndEachComesIntoView) {
  // Tab goes name, serial code, next controller's name, ..., in the
  // controllers' order, each one scrolled into view as it gets the focus.
  const auto& com1 = Group(1);
  std::vector<std::string> order;
  for (const auto& set : com1) order.insert(order.end(), {set->name, set->serial_number});
  Call({"focus", "-force", order.front()});
  ASSERT_TRUE(PumpUntil([&] { return Call({"focus"}) == order.front(); }));
  for (std::size_t i = 1; i < order.size(); ++i) {
    Call({"event", "generate", order[i - 1], "<Tab>"});
    ASSERT_TRUE(PumpUntil([&] { return Call({"focus"}) == order[i]; })) << "step " << i;
    ASSERT_TRUE(PumpUntil([&] { return Shows(order[i]); })) << order[i];
  }
  // The focus going back to the first from far below brings it into view.
  Call({"focus", "-force", order.front()});
  EXPECT_TRUE(PumpUntil([&] { return Shows(order.front()); }));
}

TEST_F(Page3ScrollTest, EachGroupStartsAtItsTopAndTheRegionFollowsItsRows) {
  for (const char* option : {"Com 1", "Com 2", "Com 3", "Vitual Devices", "Custom", "Internal"}) {
    SCOPED_TRACE(option);
    Call({area().canvas(), "yview", "moveto", "1"});  // the last group left at its end
    Select(option);
    EXPECT_EQ(Top(), 0.0);
    const std::string width = Call({"winfo", "reqwidth", area().rows()});
    const std::string height = Call({"winfo", "reqheight", area().rows()});
    EXPECT_EQ(*ui_->SplitList(Cget(area().canvas(), "-scrollregion")),
              (Words{"0", "0", width, height}));
    EXPECT_EQ(Cget(area().canvas(), "-width"), width);
  }
}

TEST_F(Page3ScrollTest, PopUpsOpenBesideTheLastControllerScrolledToTheEnd) {
  const ControllerWidgets& last = *Group(1).back();
  Call({area().canvas(), "yview", "moveto", "1"});
  ui_->Update();
  ASSERT_TRUE(Shows(last.label));
  const auto n = [&](const char* what, const std::string& w) {
    return std::stoi(Call({"winfo", what, w}));
  };
  const auto at = [&](const std::string& window) {
    const std::string g = Call({"wm", "geometry", window});
    return g.substr(g.find('+'));
  };

  // The tooltip 10 right of and 20 below the status label.
  Call({"event", "generate", last.label, "<Enter>"});
  ASSERT_TRUE(PumpUntil([&] { return Exists(last.ttp->window()); }));
  ui_->Update();
  EXPECT_EQ(at(last.ttp->window()), "+" + std::to_string(n("rootx", last.label) + 10) + "+" +
                                        std::to_string(n("rooty", last.label) + 20));
  Call({"event", "generate", last.label, "<Leave>"});

  // The erase pop-up 10 right of and 25 above the address label.
  Call({"event", "generate", last.labadd, "<Button-1>"});
  ASSERT_TRUE(Exists(last.winres->window()));
  ui_->Update();
  EXPECT_EQ(at(last.winres->window()), "+" + std::to_string(n("rootx", last.labadd) + 10) + "+" +
                                           std::to_string(n("rooty", last.labadd) - 25));
  Invoke(last.winres->close_button());
}

// The small plant: a group that fits shows no scrollbar, an empty one none
// either and leaves no room for rows it no longer has.
class Page3FittingGroupsTest : public Page3ScrollTest {
  std::string StateFile() const override { return "small.json"; }
};

TEST_F(Page3FittingGroupsTest, TheScrollbarShowsOnlyWhileTheRowsDoNotFit) {
  struct Case {
    const char* option;
    bool scrolls;
  };
  // The page stands alone here, at the area's least height (two controllers
  // of Com 1, less than one of the custom layout).
  for (const Case& c : {Case{"Internal", false}, Case{"Custom", true}, Case{"Com 3", false},
                        Case{"Com 1", true}, Case{"Internal", false}}) {
    SCOPED_TRACE(c.option);
    Select(c.option);
    EXPECT_EQ(Call({"winfo", "manager", area().scrollbar()}) == "grid", c.scrolls);
  }
  Select("Com 3");  // no controller
  EXPECT_LE(std::stoi(Call({"winfo", "reqheight", area().rows()})), 1);
}

}  // namespace
}  // namespace nivar::testing
