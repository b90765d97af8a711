// Every message box the wizard raises shows its whole text: Tk's own box,
// drawn with the wizard's styles, is measured on the screen and answered
// from the Tcl level.

#include <gtest/gtest.h>

#include "pages/page_login.h"
#include "pages/select_status.h"
#include "pages/widgets.h"
#include "support/app_fixture.h"

namespace nivar::testing {
namespace {

// Runs Tk's real message box in place of the fixture's recorder. The replaced tk_messageBox queues
// ::test::measure and then blocks inside the box; measure retries every 5 ms until the box is laid
// out, stores the widths in ::test variables and presses OK. The Show call therefore returns only
// once the numbers are there to read.
class MessageBoxTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before ui_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The real box instead of the recorder; once it is on the screen, its
    // text label is measured against a label of the text's own width, and
    // the box is answered.
    ui_->EvalLiteral(R"tcl(
      proc ::test::measure {} {
        set w .__tk__messagebox
        if {![winfo exists $w.ok] || ![winfo viewable $w] || [winfo width $w.msg] <= 1} {
          after 5 ::test::measure
          return
        }
        ttk::label .natural -text [$w.msg cget -text] -font [$w.msg cget -font] \
            -wraplength [$w.msg cget -wraplength] -width 0
        set ::test::natural [winfo reqwidth .natural]
        destroy .natural
        set ::test::shown [winfo width $w.msg]
        set ::test::right [expr {[winfo x $w.msg] + [winfo width $w.msg]}]
        set ::test::box [winfo width $w]
        $w.ok invoke
      }
      proc ::tk_messageBox {args} {
        after 0 ::test::measure
        return [::tk::MessageBox {*}$args]
      }
    )tcl");
  }
  // An unset variable reads as -1, which no laid-out widget has as its width.
  int Measured(const char* var) { return std::stoi(ui_->GetVar(var).value_or("-1")); }
};

TEST_F(MessageBoxTest, EveryBoxShowsItsWholeText) {
  enum class Kind { kWarning, kError, kInfo, kOkCancel };
  struct Case {
    Kind kind;
    const char* title;
    std::string text;
  };
  // Four three-digit octets make the longest dotted IPv4 address, 15 characters, so the texts
  // built from it are wide.
  const std::string at = "192.168.100.200:8080";
  const Case cases[] = {
      {Kind::kWarning, "Warning", "Application restart!"},
      {Kind::kError, "Error", "Fatal Error 1"},
      {Kind::kWarning, "Warning", "Select a device!"},
      {Kind::kWarning, "", "Invalid com port in custom device"},
      {Kind::kWarning, "", "Error writing device configuration"},
      {Kind::kWarning, "", "Error writing modbus parameters"},
      {Kind::kError, "", "Save canfiguration before leaving!"},
      {Kind::kError, "", "Autoaddress not allowed!"},
      {Kind::kInfo, "", "Done!"},
      {Kind::kOkCancel, "Nivar", "The application will be closed"},
      {Kind::kOkCancel, "Nivar", "The plant data will be erased"},
      {Kind::kError, "Error", PageLogin::UnreachableText(at)},
      {Kind::kError, "Error", PageLogin::BrokenOffText(at, "it stopped answering")},
      {Kind::kError, "Error",
       PageLogin::UnusableText(at, "it announced 2147483647 controller messages")},
      {Kind::kError, "Error",
       "Fatal Error 2\n\n" + PageLogin::UnreadableReplyText(at, "its clock could not be read")},
      {Kind::kWarning, "Warning", InvalidAddressText(std::string(60, '9'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    switch (c.kind) {
      case Kind::kWarning:
        ShowWarning(*ui_, c.title, c.text);
        break;
      case Kind::kError:
        ShowError(*ui_, c.title, c.text);
        break;
      case Kind::kInfo:
        ShowInfo(*ui_, c.title, c.text);
        break;
      case Kind::kOkCancel:
        // measure presses OK in every kind of box, so the question must come back as accepted.
        EXPECT_TRUE(AskOkCancel(*ui_, c.title, c.text));
        break;
    }
    const int natural = Measured("::test::natural");
    // Without this stop, missing measurements would pass both checks below, as -1 >= -1 and -1 <=
    // -1.
    ASSERT_GT(natural, 0);
    // A label narrower than its natural width cuts text off; a wider one is merely stretched.
    EXPECT_GE(Measured("::test::shown"), natural);
    // A full-width label can still run past the window: at x 60 and width 300 it ends at 360, so
    // the box must be at least 360 wide.
    EXPECT_LE(Measured("::test::right"), Measured("::test::box"));
  }
}

}  // namespace
}  // namespace nivar::testing
