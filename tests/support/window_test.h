#pragma once
// What every window test shares: the simulated gateway's model, one Tk
// interpreter with its main window, ways to drive it, and Tk's dialogs replaced at the Tcl level by
// procedures that record each call and give the next queued answer, so that a test can press any
// button and see exactly which box or file dialog came up.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pages/widgets.h"
#include "protocol/wire.h"
#include "sim/gateway_model.h"
#include "support/examples.h"
#include "tk/ui.h"

namespace nivar::testing {

class WindowTest : public ::testing::Test {
 protected:
  /// The simulator's state file, from sim/examples/.
  virtual std::string StateFile() const { return "small.json"; }
  /// Changes to the simulator's state before the test starts.
  virtual void EditState(Json& /*state*/) {}

  /// Makes model_ from StateFile(), changed by EditState().
  void LoadModel() {
    std::string err;
    auto file = sim::GatewayModel::FromFile(ExamplePath(StateFile()), &err);
    ASSERT_TRUE(file) << err;
    Json state = file->state();
    EditState(state);
    auto model = sim::GatewayModel::FromJson(state, &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
  }

  /// Creates the interpreter and installs the recording dialogs.
  void CreateUi() {
    std::string err;
    ui_ = tk::Ui::Create(&err);
    ASSERT_TRUE(ui_) << err;
    InstallDialogs();
  }

  // --- Driving the UI -------------------------------------------------------

  std::string Call(const Words& words) { return ui_->Call(words); }
  void Invoke(const std::string& button) { ui_->Call({button, "invoke"}); }
  std::string Text(const std::string& entry) { return EntryText(*ui_, entry); }
  void Type(const std::string& entry, const std::string& text) { SetEntryText(*ui_, entry, text); }
  std::string Cget(const std::string& widget, const std::string& option) {
    return ui_->Call({widget, "cget", option});
  }
  bool Exists(const std::string& widget) { return Call({"winfo", "exists", widget}) == "1"; }

  // Handles events until `done` holds (false after a generous cap, so a broken
  // build fails instead of hanging; no test measures time).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!ui_->MainWindowExists() || !ui_->DoOneEvent(false))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // --- Dialogs ----------------------------------------------------------------

  /// Queues the answer of the next dialog ("ok", "cancel", a file path, or ""
  /// for a cancelled file dialog). Without one, a message box answers "ok"
  /// and a file dialog is cancelled.
  void Answer(const std::string& answer) { ui_->Call({"lappend", "::test::answers", answer}); }

  /// Every dialog opened so far: {"tk_messageBox", "-type", "ok", ...}.
  std::vector<Words> Dialogs() {
    std::vector<Words> out;
    auto calls = ui_->SplitList(ui_->Call({"set", "::test::calls"}));
    for (const auto& c : *calls) out.push_back(*ui_->SplitList(c));
    return out;
  }
  void ClearDialogs() { ui_->Call({"set", "::test::calls", ""}); }

  /// The value of `option` in a recorded dialog call, or "" when absent.
  static std::string Option(const Words& call, const std::string& option) {
    for (std::size_t i = 1; i + 1 < call.size(); i += 2)
      if (call[i] == option) return call[i + 1];
    return "";
  }
  /// The -message of every message box so far.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& d : Dialogs())
      if (d[0] == "tk_messageBox") out.push_back(Option(d, "-message"));
    return out;
  }

  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<tk::Ui> ui_;

 private:
  void InstallDialogs() {
    ui_->EvalLiteral(R"tcl(
      namespace eval ::test { variable calls {}; variable answers {} }
      proc ::test::next {fallback} {
        variable answers
        if {[llength $answers] == 0} { return $fallback }
        set a [lindex $answers 0]
        set answers [lrange $answers 1 end]
        return $a
      }
      proc ::tk_messageBox {args} {
        lappend ::test::calls [linsert $args 0 tk_messageBox]
        return [::test::next ok]
      }
      proc ::tk_getSaveFile {args} {
        lappend ::test::calls [linsert $args 0 tk_getSaveFile]
        return [::test::next {}]
      }
      proc ::tk_getOpenFile {args} {
        lappend ::test::calls [linsert $args 0 tk_getOpenFile]
        return [::test::next {}]
      }
      proc ::tk_chooseDirectory {args} {
        lappend ::test::calls [linsert $args 0 tk_chooseDirectory]
        return [::test::next {}]
      }
    )tcl");
  }
};

}  // namespace nivar::testing
