#include "tk/ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui_fixture.h"

namespace nivar::tk {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Suite names start with tk_ so that `ctest -R tk_` picks them out.
class tk_Ui : public UiFixture {};
class tk_Text : public UiFixture {};
class tk_Callbacks : public UiFixture {};
class tk_Variables : public UiFixture {};
class tk_Post : public UiFixture {};

TEST_F(tk_Ui, WordsWithTclMetacharactersStayLiteral) {
  int probes = 0;
  ui_->CreateCommand("probe", [&](const Ui::Words&) { ++probes; });
  ui_->Call({"ttk::label", ".l"});
  ui_->Call({"ttk::entry", ".e"});

  const std::vector<std::string> values = {
      "[exit]", "[probe]", "$x",  "${x}", "{",     "}",     ";probe",       "probe;", "a\0b"s,
      "\"",     "\\",      "\\n", "\\x0", "[list", "a b c", "probe\nprobe", "",       "{*}[probe]"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    ui_->Call({".l", "configure", "-text", value});
    EXPECT_EQ(ui_->Call({".l", "cget", "-text"}), value);

    ui_->Call({".e", "delete", "0", "end"});
    ui_->Call({".e", "insert", "0", value});
    EXPECT_EQ(ui_->Call({".e", "get"}), value);

    ui_->SetVar("v", value);
    EXPECT_EQ(ui_->GetVar("v"), value);

    const std::string list = ui_->MakeList({value, "tail"});
    EXPECT_EQ(ui_->Call({"llength", list}), "2");
    EXPECT_EQ(ui_->SplitList(list), (Ui::Words{value, "tail"}));
  }
  EXPECT_EQ(probes, 0);
  EXPECT_FALSE(ui_->GetVar("x").has_value());
  EXPECT_TRUE(ui_->MainWindowExists());
}

TEST_F(tk_Ui, FailuresAreErrorsNotCrashes) {
  EXPECT_THROW(ui_->Call({".nowhere", "configure", "-text", "x"}), TclError);
  EXPECT_THROW(ui_->Call({"ttk::label", ".l", "-no-such-option", "x"}), TclError);

  std::string result, err;
  EXPECT_FALSE(ui_->TryCall({"winfo", "class", ".nowhere"}, &result, &err));
  EXPECT_THAT(err, HasSubstr(".nowhere"));
  EXPECT_TRUE(ui_->TryCall({"winfo", "class", "."}, &result, &err));
  EXPECT_EQ(result, "Nivar");
  EXPECT_FALSE(ui_->SplitList("{unbalanced").has_value());

  // Tcl belongs to the UI thread; another thread is refused, not let in.
  bool try_refused = false, call_threw = false;
  std::thread([&] {
    try_refused = !ui_->TryCall({"set", "v", "1"}, nullptr, &err);
    try {
      ui_->Call({"set", "v", "1"});
    } catch (const TclError&) {
      call_threw = true;
    }
  }).join();
  EXPECT_TRUE(try_refused);
  EXPECT_TRUE(call_threw);
  EXPECT_FALSE(ui_->GetVar("v").has_value());
}

// Tcl keeps NUL and characters above U+FFFF in a form of its own; what comes
// back out must be the UTF-8 that went in.
TEST_F(tk_Text, Utf8SurvivesVariablesAndWidgets) {
  ui_->Call({"ttk::entry", ".e"});
  ui_->Call({"ttk::label", ".l"});
  for (const std::string& value :
       {"a\0b"s, "Café"s, "\U0001F600"s, "Grüße \U0001F600\0 ende\U0001F680"s}) {
    SCOPED_TRACE(value);
    ui_->SetVar("v", value);
    EXPECT_EQ(ui_->GetVar("v"), value);
    EXPECT_EQ(ui_->Call({"set", "v"}), value);

    ui_->Call({".e", "delete", "0", "end"});
    ui_->Call({".e", "insert", "0", value});
    EXPECT_EQ(ui_->Call({".e", "get"}), value);

    ui_->Call({".l", "configure", "-text", value});
    EXPECT_EQ(ui_->Call({".l", "cget", "-text"}), value);
  }
  // Tcl sees the NUL as a character, not as the end of the text.
  EXPECT_EQ(ui_->Call({"string", "length", "a\0b"s}), "3");
  EXPECT_EQ(ui_->Call({"string", "length", "Café"}), "4");
}

// The plant name may hold at most 20 bytes of UTF-8: what the entry gives
// back must count as the gateway will count it.
TEST_F(tk_Text, EntryTextCountsRealUtf8Bytes) {
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  const auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const Case cases[] = {
      {repeat("a", 20), 20},         {repeat("a", 21), 21},
      {repeat("é", 10), 20},          // two bytes each
      {repeat("€", 7), 21},           // three bytes each
      {repeat("\U0001F600", 5), 20},  // four bytes each; six inside Tcl
      {repeat("a\0"s, 10), 20},       // one byte each; two inside Tcl
  };
  ui_->Call({"ttk::entry", ".e", "-textvariable", "name"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ui_->Call({".e", "delete", "0", "end"});
    ui_->Call({".e", "insert", "0", c.text});
    EXPECT_EQ(ui_->Call({".e", "get"}).size(), c.bytes);
    EXPECT_EQ(ui_->GetVar("name")->size(), c.bytes);
  }
}

TEST_F(tk_Callbacks, ThrowingCallbackIsWrittenToStderrAndTheLoopGoesOn) {
  const std::string boom =
      ui_->NewCommand([](const Ui::Words&) { throw std::runtime_error("boom from a button"); });
  const std::string odd = ui_->NewCommand([](const Ui::Words&) { throw 42; });
  int later = 0;
  const std::string after = ui_->NewCommand([&](const Ui::Words&) { ++later; });
  ui_->Call({"ttk::button", ".b", "-text", "Go", "-command", boom});

  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(ui_->Call({".b", "invoke"}));
  ui_->Call({"after", "0", boom});
  ui_->Call({"after", "0", odd});
  ui_->Call({"after", "0", ui_->MakeList({"error", "oops from a script"})});
  ui_->Call({"after", "1", after});
  const bool went_on = PumpUntil([&] { return later == 1; });
  ui_->Update();
  const std::string console = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(went_on);
  EXPECT_THAT(console, HasSubstr(boom + ": boom from a button"));
  EXPECT_THAT(console, HasSubstr(odd + ": unknown exception"));
  // A Tcl error in a scheduled script is reported the same way.
  EXPECT_THAT(console, HasSubstr("background error: oops from a script"));
  // No error dialog, and no background error for the C++ failures.
  EXPECT_THAT(console, Not(HasSubstr("background error: boom")));
  EXPECT_EQ(ui_->Call({"winfo", "exists", ".bgerrorDialog"}), "0");
  EXPECT_EQ(ui_->Call({"winfo", "children", "."}), ".b");
}

// The application's close unwinds the action that called it: the Tcl
// boundary ends a command, a trace or posted work that meets it quietly.
TEST_F(tk_Callbacks, ClosingEndsTheWorkQuietly) {
  int after_close = 0;
  const std::string closes = ui_->NewCommand([&](const Ui::Words&) {
    throw Closing{};
    ++after_close;  // never reached
  });
  ui_->SetVar("v", "");
  ui_->TraceWrite("v", [](const std::string&) { throw Closing{}; });
  bool posted_ran = false;
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(ui_->Call({closes}));
  EXPECT_NO_THROW(ui_->SetVar("v", "1"));
  std::string err;
  std::thread waiter([&] {
    EXPECT_FALSE(ui_->PostAndWait([] { throw Closing{}; }, &err));
    ui_->Post([&] { posted_ran = true; });
  });
  EXPECT_TRUE(PumpUntil([&] { return posted_ran; }));
  waiter.join();
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, "");
  EXPECT_EQ(after_close, 0);
  EXPECT_EQ(err, kClosingText);
}

TEST_F(tk_Callbacks, ArgumentsAndResultCrossTheBoundary) {
  // An entry that accepts at most three characters: the callback gets the
  // proposed text (%P) and answers through SetResult.
  std::vector<std::string> proposed;
  const std::string check = ui_->NewCommand([&](const Ui::Words& args) {
    proposed.push_back(args.at(0));
    ui_->SetResult(args.at(0).size() <= 3 ? "1" : "0");
  });
  ui_->Call(
      {"ttk::entry", ".e", "-validate", "key", "-validatecommand", ui_->MakeList({check, "%P"})});
  ui_->Call({".e", "insert", "0", "[x]"});
  ui_->Call({".e", "insert", "end", "y"});
  EXPECT_EQ(ui_->Call({".e", "get"}), "[x]");
  EXPECT_EQ(proposed, (std::vector<std::string>{"[x]", "[x]y"}));

  ui_->DeleteCommand(check);
  EXPECT_EQ(ui_->Call({"info", "commands", check}), "");
}

TEST_F(tk_Variables, WriteTraceSeesEveryNewValue) {
  std::vector<std::string> seen;
  const Ui::TraceId id =
      ui_->TraceWrite("choice", [&](const std::string& value) { seen.push_back(value); });

  ui_->SetVar("choice", "Café");               // from C++
  ui_->Call({"set", "choice", "$not_a_var"});  // from Tcl
  ui_->Call({"ttk::entry", ".e", "-textvariable", "choice"});
  ui_->Call({".e", "insert", "end", "!"});  // typed into a widget
  ui_->Call(
      {"ttk::checkbutton", ".c", "-variable", "choice", "-onvalue", "on", "-offvalue", "off"});
  ui_->Call({".c", "invoke"});  // a click
  EXPECT_EQ(seen, (std::vector<std::string>{"Café", "$not_a_var", "$not_a_var!", "on"}));

  ui_->Untrace(id);
  ui_->SetVar("choice", "after untrace");
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(tk_Variables, ThrowingTraceDoesNotFailTheWrite) {
  ui_->TraceWrite("v", [](const std::string&) { throw std::runtime_error("trace failed"); });
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(ui_->SetVar("v", "kept"));
  EXPECT_EQ(ui_->Call({"set", "v", "also kept"}), "also kept");
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("trace on v: trace failed"));
  EXPECT_EQ(ui_->GetVar("v"), "also kept");
}

TEST_F(tk_Post, WorkFromAnotherThreadRunsOnTheUiThreadInOrder) {
  constexpr int kJobs = 200;
  std::vector<int> order;  // touched on the UI thread only
  std::atomic<int> off_ui{0};
  std::thread poster([&] {
    for (int i = 0; i < kJobs; ++i) {
      ASSERT_TRUE(ui_->Post([&, i] {
        if (!ui_->IsUiThread()) ++off_ui;
        order.push_back(i);
      }));
    }
  });
  EXPECT_TRUE(PumpUntil([&] { return static_cast<int>(order.size()) == kJobs; }));
  poster.join();
  EXPECT_EQ(off_ui, 0);
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[i], i);
}

// An action that repaints mid-way (a profile upload's progress) holds the UI
// thread: work posted meanwhile (a poll's refresh) must not run inside it,
// also when Tk waits for the new geometry of a mapped window there, which
// services window events.
TEST_F(tk_Post, PostedWorkWaitsForTheEventLoopNotForARepaint) {
  ui_->Call({"wm", "geometry", ".", "200x100"});
  ui_->Call({"frame", ".box", "-width", "50", "-height", "20"});
  ui_->Call({"pack", ".box"});
  ASSERT_TRUE(PumpUntil([&] { return ui_->Call({"winfo", "ismapped", "."}) == "1"; }));
  ui_->Update();

  bool ran = false;
  std::thread poster([&] { ui_->Post([&] { ran = true; }); });
  poster.join();
  for (const char* size : {"300x150", "220x180"}) {
    ui_->Call({"wm", "geometry", ".", size});
    ui_->UpdateIdleTasks();
    EXPECT_FALSE(ran) << "posted work ran inside the repaint for " << size;
  }
  EXPECT_TRUE(PumpUntil([&] { return ran; }));
}

// Work posted on behalf of an object (a page, the application) that is gone
// by the time the UI thread comes to it never runs; work for a living owner
// runs as usual.
TEST_F(tk_Post, WorkForAGoneOwnerNeverRuns) {
  auto page = std::make_unique<Lifetime>();
  Lifetime app;
  std::vector<std::string> ran;
  std::thread([&] {
    EXPECT_TRUE(ui_->Post(*page, [&] { ran.push_back("page"); }));
    EXPECT_TRUE(ui_->Post(app, [&] { ran.push_back("app"); }));
  }).join();
  EXPECT_EQ(ui_->PendingPosts(), 2u);
  page.reset();  // the page is destroyed while its work is queued
  EXPECT_TRUE(PumpUntil([&] { return ui_->PendingPosts() == 0; }));
  EXPECT_EQ(ran, std::vector<std::string>{"app"});
}

TEST_F(tk_Post, WaitingPostGetsItsAnswer) {
  ui_->Call({"ttk::label", ".status", "-text", "Internet Status: Connected to Nivar"});
  std::string answer, failure;
  bool ok = false, failed_ok = true;
  std::atomic<bool> finished{false};
  std::thread tick([&] {
    ok = ui_->PostAndWait([&] { answer = ui_->Call({".status", "cget", "-text"}); });
    failed_ok = ui_->PostAndWait([] { throw std::runtime_error("no such widget"); }, &failure);
    finished = true;
  });
  testing::internal::CaptureStderr();
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
  testing::internal::GetCapturedStderr();
  tick.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer, "Internet Status: Connected to Nivar");
  EXPECT_FALSE(failed_ok);
  EXPECT_EQ(failure, "no such widget");

  // On the UI thread itself the work runs at once: nothing to wait for.
  bool ran = false;
  EXPECT_TRUE(ui_->PostAndWait([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(tk_Post, MainLoopEndsWhenAnotherThreadClosesTheWindow) {
  std::thread closer([&] { ui_->Post([&] { ui_->Call({"destroy", "."}); }); });
  ui_->MainLoop();  // wakes for the posted work, and returns once "." is gone
  closer.join();
  EXPECT_FALSE(ui_->MainWindowExists());
}

// However the window goes, posted work is dropped and waiters are released.
TEST_F(tk_Post, AfterTheWindowIsGoneNothingRunsAndNothingHangs) {
  for (const bool by_shutdown : {true, false}) {
    SCOPED_TRACE(by_shutdown ? "Shutdown" : "destroy .");
    if (!ui_) {
      std::string err;
      ui_ = Ui::Create(&err);
      ASSERT_TRUE(ui_) << err;
    }
    std::atomic<int> ran{0};
    std::string waiter_err;
    bool waiter_ok = true;
    std::thread waiter([&] { waiter_ok = ui_->PostAndWait([&] { ++ran; }, &waiter_err); });
    // Without pumping, the waiter's work stays queued until the window goes.
    const bool queued = WaitUntil([&] { return ui_->PendingPosts() > 0; });
    EXPECT_TRUE(queued) << "the waiter's work was never queued";
    if (by_shutdown || !queued) {
      ui_->Shutdown();
    } else {
      ui_->Call({"destroy", "."});
    }
    waiter.join();
    EXPECT_FALSE(waiter_ok);
    EXPECT_EQ(waiter_err, "the window is closed");
    EXPECT_EQ(ui_->PendingPosts(), 0u);

    bool later_ok = true;
    std::thread([&] {
      later_ok = ui_->Post([&] { ++ran; }) || ui_->PostAndWait([&] { ++ran; });
    }).join();
    EXPECT_FALSE(later_ok);
    EXPECT_FALSE(ui_->PostAndWait([&] { ++ran; }));  // on the UI thread too
    ui_->Update();
    EXPECT_EQ(ran, 0);
    ui_.reset();
  }
}

}  // namespace
}  // namespace nivar::tk
