// Texts that come from the gateway or the installer are never cut: at each
// screen density, every mapped label of the plant page and of the
// controllers page (its compact and custom layouts) is at least as wide as
// its text in its font. The gateway's vendor id and a long workbook name
// are the texts that did not fit.

#include <string>
#include <vector>

#include "pages/page1.h"
#include "pages/page3.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

constexpr double kPointsPerInch = 72;
// The extractor fan of sim/examples/small.json (custom layout, third row).
constexpr std::size_t kFan = 7;
constexpr const char* kLongWorkbook = "Extractor fan, kitchen 2 (rev. 14).xlsx";

class LabelFit : public AppFixture, public ::testing::WithParamInterface<int> {
 protected:
  bool AutoStart() const override { return false; }
  void EditState(Json& state) override { state["controllers"][kFan]["Profile"] = kLongWorkbook; }

  /// The font a label draws its text in.
  std::string FontOf(const std::string& label, const std::string& cls) {
    std::string font = Cget(label, "-font");
    if (!font.empty() || cls != "TLabel") return font.empty() ? "TkDefaultFont" : font;
    std::string style = Cget(label, "-style");
    if (style.empty()) style = "TLabel";
    font = Call({"ttk::style", "lookup", style, "-font"});
    return font.empty() ? "TkDefaultFont" : font;
  }

  /// Every mapped label under `top` is as wide as its text.
  void ExpectTextsFit(const std::string& top) {
    Call({"update"});
    std::vector<std::string> todo{top};
    int checked = 0;
    while (!todo.empty()) {
      const std::string w = todo.back();
      todo.pop_back();
      const auto children = ui_->SplitList(Call({"winfo", "children", w}));
      todo.insert(todo.end(), children->begin(), children->end());
      const std::string cls = Call({"winfo", "class", w});
      if ((cls != "TLabel" && cls != "Label") || Call({"winfo", "ismapped", w}) != "1") continue;
      const std::string var = Cget(w, "-textvariable");
      const std::string text = var.empty() ? Cget(w, "-text") : ui_->GetVar(var).value_or("");
      if (text.empty()) continue;
      const int needed = std::stoi(Call({"font", "measure", FontOf(w, cls), text}));
      EXPECT_LE(needed, std::stoi(Call({"winfo", "width", w}))) << w << ": \"" << text << "\"";
      ++checked;
    }
    EXPECT_GT(checked, 0) << top;
  }
};

TEST_P(LabelFit, GatewayAndWorkbookTextsAreWhole) {
  Call({"tk", "scaling", std::to_string(GetParam() / kPointsPerInch)});
  ASSERT_TRUE(app_->Start());
  ASSERT_EQ(app_->visible, 1);
  EXPECT_EQ(Cget(app_->p1->vendor_label(), "-text"), "Vendor ID: NIVAR-EU");
  ExpectTextsFit(app_->p1->path());

  Next();
  Next();
  ASSERT_EQ(app_->visible, 3);
  Page3& p3 = *app_->p3;
  for (const char* group : {"Com 1", "Custom"}) {
    SCOPED_TRACE(group);
    ui_->SetVar(p3.selection_var(), group);
    ExpectTextsFit(p3.path());
  }
  EXPECT_EQ(ui_->GetVar(p3.statusdev(4)[0]->Profile), kLongWorkbook);
}

INSTANTIATE_TEST_SUITE_P(Dpi, LabelFit, ::testing::Values(96, 100, 120, 144));

}  // namespace
}  // namespace nivar::testing
