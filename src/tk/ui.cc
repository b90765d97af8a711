#include "tk/ui.h"

#include <X11/Xlib.h>

#include <chrono>
#include <utility>

#include "tk/ui_impl.h"

namespace nivar::tk {
namespace {

constexpr char kWindowGone[] = "the window is closed";
constexpr char kBgErrorCommand[] = "nivar_bgerror";
// How often a UI thread that waits for another thread looks at its condition
// again when no posted work arrives to wake it.
constexpr std::chrono::milliseconds kPumpPoll{5};

struct PostedEvent {
  Tcl_Event header;  // first, so Tcl can treat the struct as its own event
  Ui::Impl* impl;
};

int PostedEventProc(Tcl_Event* event, int flags) {
  // Posted work counts as window work: `update idletasks` leaves it queued.
  // Tk's own waits inside `update idletasks` (for a window manager's answer
  // to a new geometry) service window events too; posted work waits for the
  // event loop proper then (the event stays queued).
  Ui::Impl* impl = reinterpret_cast<PostedEvent*>(event)->impl;
  if (!(flags & TCL_WINDOW_EVENTS) || impl->hold_posted > 0) return 0;
  impl->RunOnePosted();
  return 1;
}

int PrimingEventProc(Tcl_Event*, int) { return 1; }

// Tcl creates each of its mutexes on first lock, behind a check that takes no
// lock. Queueing one event to ourselves on the UI thread creates the mutexes
// that other threads' posts lock later, before any such thread exists, so
// their first use is ordered after the creation (and ThreadSanitizer sees it).
void PrimeThreadQueue(Tcl_ThreadId self) {
  auto* event = reinterpret_cast<Tcl_Event*>(Tcl_Alloc(sizeof(Tcl_Event)));
  event->proc = PrimingEventProc;
  event->nextPtr = nullptr;
  Tcl_ThreadQueueEvent(self, event, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(self);
}

int IsOurPostedEvent(Tcl_Event* event, ClientData impl) {
  return event->proc == PostedEventProc && reinterpret_cast<PostedEvent*>(event)->impl == impl;
}

struct CommandEntry {
  Ui::Impl* impl;
  std::string name;
  std::shared_ptr<const Ui::CommandFn> fn;
};

int CommandProc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* entry = static_cast<CommandEntry*>(data);
  // The command may delete itself while it runs; keep what it needs alive.
  Ui::Impl* impl = entry->impl;
  const std::string name = entry->name;
  const std::shared_ptr<const Ui::CommandFn> fn = entry->fn;

  Ui::Words args;
  args.reserve(objc > 0 ? objc - 1 : 0);
  for (int i = 1; i < objc; ++i) args.push_back(impl->FromObj(objv[i]));

  std::string result;
  std::string* outer = std::exchange(impl->result_slot, &result);
  std::string error;
  RunGuarded(name, &error, [&] { (*fn)(args); });
  impl->result_slot = outer;
  // Always TCL_OK: the failure has been reported, and an error result would
  // make Tk open its background-error dialog.
  Tcl_SetObjResult(interp, impl->NewObj(result));
  return TCL_OK;
}

void DeleteCommandEntry(ClientData data) { delete static_cast<CommandEntry*>(data); }

char* TraceProc(ClientData data, Tcl_Interp* interp, const char* name1, const char* name2,
                int flags) {
  if (flags & TCL_INTERP_DESTROYED) return nullptr;
  auto* trace = static_cast<Ui::Impl::Trace*>(data);
  Ui::Impl* impl = trace->impl;
  const std::string where = "trace on " + trace->name;
  const std::shared_ptr<const Ui::TraceFn> fn = trace->fn;

  // Whatever the callback runs must not disturb the result of the command
  // that wrote the variable.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  Tcl_Obj* value = Tcl_GetVar2Ex(interp, name1, name2, TCL_GLOBAL_ONLY);
  const std::string text = value ? impl->FromObj(value) : std::string();
  std::string error;
  RunGuarded(where, &error, [&] { (*fn)(text); });
  Tcl_RestoreInterpState(interp, saved);
  return nullptr;
}

void MainWindowEventProc(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  auto* impl = static_cast<Ui::Impl*>(data);
  impl->main_window = nullptr;
  impl->window_exists = false;
  impl->Close();
}

}  // namespace

bool Ui::Impl::Enqueue(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard lock(mu);
    if (closed) return false;
    queue.push_back(job);
    auto* event = reinterpret_cast<PostedEvent*>(Tcl_Alloc(sizeof(PostedEvent)));
    event->header.proc = PostedEventProc;
    event->header.nextPtr = nullptr;
    event->impl = this;
    // Queued under the lock so that Close either sees the event in Tcl's
    // queue or the job is refused.
    Tcl_ThreadQueueEvent(tcl_thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(tcl_thread);
  }
  cv.notify_all();
  return true;
}

void Ui::Impl::Close() {
  {
    std::lock_guard lock(mu);
    if (closed) return;
    closed = true;
    for (const auto& job : queue) job->state = Job::State::kDropped;
    queue.clear();
  }
  cv.notify_all();
  Tcl_DeleteEvents(IsOurPostedEvent, this);
}

// --- Ui ---------------------------------------------------------------------

Ui::Ui(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Ui> Ui::Create(std::string* err) {
  static std::once_flag tcl_started;
  std::call_once(tcl_started, [] { Tcl_FindExecutable(nullptr); });

  Tcl_Interp* interp = Tcl_CreateInterp();
  // argv0 gives the main window its class; with tcl_interactive 0 the
  // "unknown" handler never runs an outside program named by a command word.
  Tcl_SetVar2(interp, "argv0", nullptr, "nivar", TCL_GLOBAL_ONLY);
  Tcl_SetVar2(interp, "tcl_interactive", nullptr, "0", TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    if (err) *err = Tcl_GetStringResult(interp);
    Tcl_DeleteInterp(interp);
    return nullptr;
  }

  auto impl = std::make_unique<Impl>();
  impl->interp = interp;
  impl->utf8 = Tcl_GetEncoding(nullptr, "utf-8");
  impl->ui_thread = std::this_thread::get_id();
  impl->tcl_thread = Tcl_GetCurrentThread();
  PrimeThreadQueue(impl->tcl_thread);
  impl->main_window = Tk_MainWindow(interp);
  impl->window_exists = true;
  Tk_CreateEventHandler(impl->main_window, StructureNotifyMask, MainWindowEventProc, impl.get());

  std::unique_ptr<Ui> ui(new Ui(std::move(impl)));
  // A Tcl error in a binding script goes to the console, never to a dialog.
  // Tk's own idle scripts that were pending when the window went fail
  // afterwards; those say nothing about the program.
  ui->CreateCommand(kBgErrorCommand, [impl = ui->impl_.get()](const Words& args) {
    if (!impl->main_window) return;
    WriteConsoleLine("background error: " + (args.empty() ? std::string() : args[0]));
  });
  ui->Call({"interp", "bgerror", "", kBgErrorCommand});
  return ui;
}

Ui::~Ui() {
  Shutdown();
  Tcl_DeleteInterp(impl_->interp);
  impl_->traces.clear();
  Tcl_FreeEncoding(impl_->utf8);
}

bool Ui::IsUiThread() const { return impl_->OnUiThread(); }

std::string Ui::Call(const Words& words) {
  impl_->ExpectUiThread();
  std::string result, err;
  if (!impl_->Invoke(words, &result, &err)) {
    throw TclError((words.empty() ? std::string() : words[0]) + ": " + err);
  }
  return result;
}

bool Ui::TryCall(const Words& words, std::string* result, std::string* err) {
  if (!impl_->OnUiThread()) {
    if (err) *err = kOffUiThread;
    return false;
  }
  return impl_->Invoke(words, result, err);
}

std::string Ui::EvalScript(std::string_view script) {
  impl_->ExpectUiThread();
  Tcl_Obj* obj = impl_->NewObj(script);
  Tcl_IncrRefCount(obj);
  const int code = Tcl_EvalObjEx(impl_->interp, obj, TCL_EVAL_GLOBAL);
  Tcl_DecrRefCount(obj);
  std::string text = impl_->TakeResult();
  if (code != TCL_OK) throw TclError(text);
  return text;
}

void Ui::CreateCommand(const std::string& name, CommandFn fn) {
  impl_->ExpectUiThread();
  auto* entry =
      new CommandEntry{impl_.get(), name, std::make_shared<const CommandFn>(std::move(fn))};
  Tcl_CreateObjCommand(impl_->interp, name.c_str(), CommandProc, entry, DeleteCommandEntry);
}

std::string Ui::NewCommand(CommandFn fn) {
  std::string name = NewName("cmd");
  CreateCommand(name, std::move(fn));
  return name;
}

void Ui::DeleteCommand(const std::string& name) {
  impl_->ExpectUiThread();
  Tcl_DeleteCommand(impl_->interp, name.c_str());
}

void Ui::SetResult(std::string_view value) {
  if (impl_->OnUiThread() && impl_->result_slot) *impl_->result_slot = std::string(value);
}

void Ui::SetVar(const std::string& name, std::string_view value) {
  impl_->ExpectUiThread();
  Tcl_Obj* obj = impl_->NewObj(value);
  Tcl_IncrRefCount(obj);
  const bool ok = Tcl_SetVar2Ex(impl_->interp, name.c_str(), nullptr, obj,
                                TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) != nullptr;
  Tcl_DecrRefCount(obj);
  if (!ok) throw TclError(impl_->TakeResult());
}

std::optional<std::string> Ui::GetVar(const std::string& name) {
  impl_->ExpectUiThread();
  Tcl_Obj* value = Tcl_GetVar2Ex(impl_->interp, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  if (!value) return std::nullopt;
  return impl_->FromObj(value);
}

Ui::TraceId Ui::TraceWrite(const std::string& name, TraceFn fn) {
  impl_->ExpectUiThread();
  auto trace = std::make_unique<Impl::Trace>(
      Impl::Trace{impl_.get(), name, std::make_shared<const TraceFn>(std::move(fn))});
  if (Tcl_TraceVar2(impl_->interp, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_TRACE_WRITES,
                    TraceProc, trace.get()) != TCL_OK) {
    throw TclError(impl_->TakeResult());
  }
  const TraceId id = ++impl_->next_trace;
  impl_->traces.emplace(id, std::move(trace));
  return id;
}

void Ui::Untrace(TraceId id) {
  impl_->ExpectUiThread();
  auto it = impl_->traces.find(id);
  if (it == impl_->traces.end()) return;
  Tcl_UntraceVar2(impl_->interp, it->second->name.c_str(), nullptr,
                  TCL_GLOBAL_ONLY | TCL_TRACE_WRITES, TraceProc, it->second.get());
  impl_->traces.erase(it);
}

std::string Ui::NewName(std::string_view stem) {
  impl_->ExpectUiThread();
  return "nivar_" + std::string(stem) + std::to_string(++impl_->next_name);
}

std::string Ui::MakeList(const Words& items) {
  impl_->ExpectUiThread();
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  for (const std::string& item : items) {
    Tcl_ListObjAppendElement(nullptr, list, impl_->NewObj(item));
  }
  std::string text = impl_->FromObj(list);
  Tcl_DecrRefCount(list);
  return text;
}

std::optional<Ui::Words> Ui::SplitList(std::string_view list) {
  impl_->ExpectUiThread();
  Tcl_Obj* obj = impl_->NewObj(list);
  Tcl_IncrRefCount(obj);
  int count = 0;
  Tcl_Obj** elements = nullptr;
  std::optional<Words> items;
  if (Tcl_ListObjGetElements(nullptr, obj, &count, &elements) == TCL_OK) {
    items.emplace();
    for (int i = 0; i < count; ++i) items->push_back(impl_->FromObj(elements[i]));
  }
  Tcl_DecrRefCount(obj);
  return items;
}

void Ui::MainLoop() {
  impl_->ExpectUiThread();
  while (impl_->main_window) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

bool Ui::DoOneEvent(bool wait) {
  impl_->ExpectUiThread();
  return Tcl_DoOneEvent(wait ? TCL_ALL_EVENTS : TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0;
}

void Ui::Update() {
  impl_->ExpectUiThread();
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
}

void Ui::UpdateIdleTasks() {
  impl_->ExpectUiThread();
  ++impl_->hold_posted;
  std::string err;
  const bool ok = impl_->Invoke({"update", "idletasks"}, nullptr, &err);
  --impl_->hold_posted;
  if (!ok) throw TclError("update: " + err);
}

bool Ui::MainWindowExists() const { return impl_->window_exists; }

void Ui::Shutdown() {
  impl_->ExpectUiThread();
  if (impl_->main_window) Tk_DestroyWindow(impl_->main_window);
  impl_->Close();
}

bool Ui::Post(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  return impl_->Enqueue(job);
}

bool Ui::Post(const Lifetime& owner, std::function<void()> work) {
  return Post([alive = std::weak_ptr<char>(owner.token_), work = std::move(work)] {
    if (!alive.expired()) work();
  });
}

bool Ui::PostAndWait(std::function<void()> work, std::string* err) {
  if (impl_->OnUiThread()) {
    bool closed;
    {
      std::lock_guard lock(impl_->mu);
      closed = impl_->closed;
    }
    if (closed) {
      if (err) *err = kWindowGone;
      return false;
    }
    std::string error;
    const bool ok = RunGuarded("posted work", &error, work);
    if (!ok && err) *err = std::move(error);
    return ok;
  }

  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  if (!impl_->Enqueue(job)) {
    if (err) *err = kWindowGone;
    return false;
  }
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(
      lock, [&] { return job->state == Job::State::kDone || job->state == Job::State::kDropped; });
  if (job->state == Job::State::kDropped) {
    if (err) *err = kWindowGone;
    return false;
  }
  if (job->failed && err) *err = job->error;
  return !job->failed;
}

void Ui::RunPostedUntil(const std::function<bool()>& done) {
  const bool on_ui = impl_->OnUiThread();
  while (!done()) {
    if (on_ui && impl_->RunOnePosted()) continue;
    std::unique_lock lock(impl_->mu);
    impl_->cv.wait_for(lock, kPumpPoll,
                       [&] { return on_ui && !impl_->closed && !impl_->queue.empty(); });
  }
}

std::size_t Ui::PendingPosts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->queue.size();
}

}  // namespace nivar::tk
