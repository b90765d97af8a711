#pragma once
/// The wizard's one Tcl interpreter with Tk, and the only door to it.
///
/// Every widget is created and configured through Call, which passes each word
/// as a separate Tcl object: a plant name full of brackets, dollars or braces
/// reaches the widget as text and is never evaluated. Text crosses the boundary
/// as standard UTF-8 in both directions; Tcl's own form (NUL as two bytes,
/// characters above U+FFFF as surrogate pairs) never leaks out, so a caller
/// that counts bytes of an entry's text counts real UTF-8 bytes.
///
/// Tcl may only be touched on the thread that created the Ui (the UI thread).
/// Timer ticks, the service browser and other threads hand their widget work
/// over with Post or PostAndWait. Once the main window is destroyed (or
/// Shutdown runs) posted work is dropped and every waiter is released, so a
/// thread that outlives the window never blocks on it and never touches a
/// widget that is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nivar::tk {

/// A Tcl command failed where its caller had no reason to expect it (an
/// unknown option, a widget that no longer exists, a call off the UI thread).
/// When it escapes a callback it is caught at the Tcl boundary like any other
/// failure and written to the console.
struct TclError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Thrown by the application's closing operations so that the action that
/// called them goes no further. The Tcl boundary (commands, traces, posted
/// work) and the page timers end the work it unwinds quietly. It is not a
/// std::exception, so no handler meant for a failed exchange catches it.
struct Closing {};
inline constexpr char kClosingText[] = "the application is closing";

/// The life of an object that posts work to the UI thread (a page, the
/// application): work posted with Ui::Post(lifetime, ...) that is still
/// queued when the object is gone never runs. Create and destroy it on the
/// UI thread, where the posted work runs too.
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

 private:
  friend class Ui;
  std::shared_ptr<char> token_ = std::make_shared<char>();
};

class Ui {
 public:
  using Words = std::vector<std::string>;
  /// A C++ command called from Tcl; `args` are the words after the command name.
  using CommandFn = std::function<void(const Words& args)>;
  /// Called after a variable was written, with its new value.
  using TraceFn = std::function<void(const std::string& value)>;
  using TraceId = std::uint64_t;

  /// Creates the interpreter and the main window "." on the calling thread,
  /// which becomes the UI thread. Returns null with `err` set when Tk cannot
  /// start (no display, Tcl library missing).
  static std::unique_ptr<Ui> Create(std::string* err);

  /// Shuts down (see Shutdown) and deletes the interpreter. UI thread only.
  /// Threads that post to this Ui must have ended before it is destroyed.
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  bool IsUiThread() const;

  // --- Commands -----------------------------------------------------------

  /// Runs one command, each word passed as it stands, and returns its result.
  /// Throws TclError when the command fails or when called off the UI thread.
  ///   ui.Call({"ttk::label", ".f.name", "-text", plant_name});
  std::string Call(const Words& words);

  /// Like Call for a command whose failure the caller expects and handles.
  bool TryCall(const Words& words, std::string* result, std::string* err);

  /// Evaluates a script written in the program's source, never one built at
  /// run time: only a character array (a string literal) is accepted.
  template <std::size_t N>
  std::string EvalLiteral(const char (&script)[N]) {
    return EvalScript(std::string_view(script, N - 1));
  }

  /// Registers `fn` as the Tcl command `name`, replacing any command of that
  /// name. Whatever `fn` throws is caught, written to stderr with the command's
  /// name, and the command returns normally: a failing button press ends that
  /// press only and Tk shows no error dialog.
  void CreateCommand(const std::string& name, CommandFn fn);

  /// Registers `fn` under a fresh name and returns the name, for -command
  /// options, bindings and `after`.
  std::string NewCommand(CommandFn fn);

  void DeleteCommand(const std::string& name);

  /// Sets the result that the running C++ command returns to Tcl (for example
  /// the verdict of a -validatecommand). Ignored outside a command.
  void SetResult(std::string_view value);

  // --- Variables ----------------------------------------------------------

  /// Global variables; names are the program's own, values any UTF-8 text.
  void SetVar(const std::string& name, std::string_view value);
  std::optional<std::string> GetVar(const std::string& name);

  /// Calls `fn` with the new value after every write of the global variable
  /// `name` (from C++, from Tcl, or through a widget's -textvariable or
  /// -variable). Failures escaping `fn` are written to stderr; the write
  /// itself always succeeds. The trace lives until Untrace or the Ui's end.
  TraceId TraceWrite(const std::string& name, TraceFn fn);
  void Untrace(TraceId id);

  /// A fresh name "nivar_<stem><n>" for a variable or command of our own.
  std::string NewName(std::string_view stem);

  // --- Tcl lists (option values such as -values or -filetypes) -------------

  /// Quotes `items` as one Tcl list, so that each item stays one element
  /// whatever characters it holds.
  std::string MakeList(const Words& items);
  /// Splits a Tcl list (a result such as `.lb curselection`); nullopt when the
  /// text is not a well-formed list.
  std::optional<Words> SplitList(std::string_view list);

  // --- Event loop ---------------------------------------------------------

  /// Runs the event loop until the main window is destroyed.
  void MainLoop();
  /// Handles one event (waiting for one when `wait`); false when none was
  /// handled. For tests and for loops that wait on the UI thread.
  bool DoOneEvent(bool wait);
  /// Handles every pending event, idle callbacks included, like `update`.
  void Update();
  /// Lays out and redraws now, like `update idletasks`, for an action that
  /// holds the UI thread and shows its progress. Posted work never runs in
  /// it, not even from Tk's own nested waits: it runs once the action has
  /// returned to the event loop.
  void UpdateIdleTasks();
  /// Any thread.
  bool MainWindowExists() const;

  /// Writes what `widget` shows on screen now as a PNG file (for the page
  /// pictures in the docs). The widget must be mapped; call Update first.
  /// (window_png.cc)
  bool SaveWindowPng(const std::string& widget, const std::string& file, std::string* err);

  /// Destroys the main window if it still exists, drops posted work that has
  /// not run, releases every waiter and refuses further posts. Idempotent.
  /// UI thread only.
  void Shutdown();

  // --- Work from other threads --------------------------------------------

  /// Queues `work` to run on the UI thread, after any work posted before it.
  /// Callable from any thread, the UI thread included (the work then runs
  /// from the event loop, not at once). Returns false, and drops the work,
  /// once the window is gone or Shutdown has run.
  bool Post(std::function<void()> work);

  /// Like Post, for work on behalf of `owner`: when the UI thread comes to
  /// it after `owner` is gone, the work is skipped.
  bool Post(const Lifetime& owner, std::function<void()> work);

  /// Runs `work` on the UI thread and waits until it has run: at once when
  /// called on the UI thread, otherwise through the event loop. Returns false
  /// with `err` set when the work was dropped because the window is gone (it
  /// then never runs) or when it threw (also written to stderr).
  bool PostAndWait(std::function<void()> work, std::string* err = nullptr);

  /// On the UI thread: runs posted work as it arrives until `done()` holds,
  /// without handling any other event. Lets the UI thread wait for a thread
  /// that may itself be waiting for the UI (a timer tick inside PostAndWait).
  /// Off the UI thread it only waits.
  void RunPostedUntil(const std::function<bool()>& done);

  /// Posted work that has neither run nor been dropped.
  std::size_t PendingPosts() const;

  /// Defined in ui.cc, where the Tcl callbacks need to reach it.
  struct Impl;

 private:
  explicit Ui(std::unique_ptr<Impl> impl);
  std::string EvalScript(std::string_view script);

  std::unique_ptr<Impl> impl_;
};

}  // namespace nivar::tk
