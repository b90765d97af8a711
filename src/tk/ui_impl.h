#pragma once
// The inside of tk::Ui, shared by the files that implement it (ui.cc and
// window_png.cc). Nothing outside src/tk includes it.

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tk/ui.h"

namespace nivar::tk {

inline constexpr char kOffUiThread[] = "Tcl called off the UI thread";

/// Tcl counts lengths and argument counts in int. A text or a command longer
/// than that cannot cross the boundary; it is refused rather than cut short.
inline int TclLength(std::size_t size, const char* what) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw TclError(std::string(what) + " too long for Tcl");
  return static_cast<int>(size);
}

inline void WriteConsoleLine(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

/// Runs `fn`, catching whatever it throws; the failure is written to the
/// console prefixed with `where`, and returned in `error`. The application's
/// close (Closing) ends the work quietly: it is how a close unwinds.
template <typename Fn>
bool RunGuarded(const std::string& where, std::string* error, Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const Closing&) {
    *error = kClosingText;
    return false;
  } catch (const std::exception& e) {
    *error = e.what();
  } catch (...) {
    *error = "unknown exception";
  }
  WriteConsoleLine(where + ": " + *error);
  return false;
}

struct Job {
  enum class State { kQueued, kRunning, kDone, kDropped };
  std::function<void()> work;
  State state = State::kQueued;
  bool failed = false;
  std::string error;
};

struct Ui::Impl {
  Tcl_Interp* interp = nullptr;
  Tcl_Encoding utf8 = nullptr;
  Tk_Window main_window = nullptr;  // null once "." has been destroyed
  std::atomic<bool> window_exists{false};
  std::thread::id ui_thread;
  Tcl_ThreadId tcl_thread = nullptr;
  std::uint64_t next_name = 0;
  std::string* result_slot = nullptr;  // result of the innermost running C++ command

  struct Trace {
    Impl* impl;
    std::string name;
    std::shared_ptr<const TraceFn> fn;
  };
  std::map<TraceId, std::unique_ptr<Trace>> traces;
  TraceId next_trace = 0;

  // Work posted to the UI thread. The Tcl event queued with each job only
  // wakes the event loop; the jobs themselves run in order from this queue,
  // which RunPostedUntil can also drain while the UI thread waits.
  mutable std::mutex mu;
  std::condition_variable cv;  // a job arrived or finished, or the queue closed
  std::deque<std::shared_ptr<Job>> queue;
  bool closed = false;
  // Above zero while UpdateIdleTasks runs: Tk may service window events in
  // a nested wait there (a toplevel's new geometry), and posted work must
  // not run in the middle of the action that repaints. UI thread only.
  int hold_posted = 0;

  // --- Text between standard UTF-8 and Tcl's internal form ----------------

  Tcl_Obj* NewObj(std::string_view text) const {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8, text.data(), TclLength(text.size(), "text"), &ds);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
  }

  std::string FromObj(Tcl_Obj* obj) const {
    int length = 0;
    const char* internal = Tcl_GetStringFromObj(obj, &length);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8, internal, length, &ds);
    std::string text(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return text;
  }

  std::string TakeResult() {
    std::string text = FromObj(Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    return text;
  }

  bool OnUiThread() const { return std::this_thread::get_id() == ui_thread; }

  void ExpectUiThread() const {
    if (!OnUiThread()) throw TclError(kOffUiThread);
  }

  bool Invoke(const Words& words, std::string* result, std::string* err) {
    if (words.empty()) {
      if (err) *err = "empty command";
      return false;
    }
    // Every length is checked before the first object is made, so a refusal
    // leaves nothing behind.
    const int count = TclLength(words.size(), "command");
    for (const std::string& word : words) TclLength(word.size(), "text");
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const std::string& word : words) {
      Tcl_Obj* obj = NewObj(word);
      Tcl_IncrRefCount(obj);
      objv.push_back(obj);
    }
    const int code = Tcl_EvalObjv(interp, count, objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* obj : objv) Tcl_DecrRefCount(obj);
    std::string text = TakeResult();
    if (code != TCL_OK) {
      if (err) *err = std::move(text);
      return false;
    }
    if (result) *result = std::move(text);
    return true;
  }

  // --- Posted work --------------------------------------------------------

  bool Enqueue(const std::shared_ptr<Job>& job);

  bool RunOnePosted() {
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(mu);
      if (closed || queue.empty()) return false;
      job = std::move(queue.front());
      queue.pop_front();
      job->state = Job::State::kRunning;
    }
    std::string error;
    const bool ok = RunGuarded("posted work", &error, job->work);
    {
      std::lock_guard lock(mu);
      job->state = Job::State::kDone;
      job->failed = !ok;
      job->error = std::move(error);
    }
    cv.notify_all();
    return true;
  }

  /// Drops every job that has not started and refuses new ones. A job that is
  /// running (it may be the one that destroyed the window) still completes.
  void Close();
};

}  // namespace nivar::tk
