// The apply page's write once the installer has confirmed it: the runs of
// the sequence off the UI thread, their progress on the page, the read-back
// between the last setting and the restart, and the ends a write can have.

#include <memory>
#include <utility>

#include "apply/readback.h"
#include "apply/write_outcome.h"
#include "pages/apply_texts.h"
#include "pages/host.h"
#include "pages/page2.h"
#include "pages/page6.h"
#include "pages/text_window.h"
#include "pages/widgets.h"
#include "protocol/protocol.h"

namespace nivar {

namespace {

constexpr const char* kReadBackTitle = "Nivar: read-back";

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new step kind; such a value would get an empty caption.
const char* CaptionOf(StepKind kind) {
  switch (kind) {
    case StepKind::kController:
      return "Writing controllers";
    case StepKind::kModbus:
      return "Writing Modbus settings";
    case StepKind::kClock:
      return "Setting the clock";
    case StepKind::kNetwork:
      return "Writing network settings";
    case StepKind::kRestart:
      return "Restarting the gateway";
  }
  return "";
}

}  // namespace

// Needs job_ to be set. Everything the run needs is gathered on the UI thread, and the state is
// set before the worker starts, so a progress call posted early already finds the page writing.
void Page6::StartWrite() {
  Job& job = *job_;
  job.started = host_.Now();
  const ApplySequence& sequence = job.write->sequence();
  // The extra unit keeps the bar short of full while steps run: with 4 steps the maximum is 5, and
  // the last step, index 3, shows as 3.
  ui_.Call({W("progress.bar"), "configure", "-maximum", std::to_string(sequence.steps.size() + 1)});
  ReadBackRequest request;
  request.modbus = sequence.modbus();
  request.network_before = job.network_before;
  if (job.address_change) request.skipped = AddressChangeNote(sequence);
  WriteJob& write = *job.write;
  write.set_state(JobState::kWriting);
  // Assigning to a std::thread that is still joinable terminates the program, so the previous
  // worker is joined first.
  JoinWorker();
  // The thread holds a plain reference to the WriteJob inside job_, so job_ must outlive it.
  // OnRunEnd joins the worker before it lets the job go.
  worker_ = std::thread([this, &write, request = std::move(request), progress = Progress()] {
    Ended(write.Write(request, progress));
  });
}

void Page6::StartRestart() {
  WriteJob& write = *job_->write;
  write.set_state(JobState::kRestarting);
  JoinWorker();
  worker_ = std::thread([this, &write, progress = Progress()] { Ended(write.Restart(progress)); });
}

// The returned function is called on the worker's thread; it copies the progress and leaves the
// widgets to the UI thread.
WriteJob::ProgressFn Page6::Progress() {
  return [this](const RunProgress& p) { Post([this, p] { OnProgress(p); }); };
}

void Page6::Ended(RunEnd end) {
  // The end travels behind a shared pointer, so copying the posted closure copies only the
  // pointer, and the content is moved out once on the UI thread.
  auto shared = std::make_shared<RunEnd>(std::move(end));
  Post([this, shared] { OnRunEnd(std::move(*shared)); });
}

void Page6::OnProgress(const RunProgress& p) {
  // A posted call can arrive after the write has ended, so this is checked before job_ is used.
  if (!writing()) return;
  const ApplySequence& sequence = job_->write->sequence();
  std::string step = "Reading back";
  std::string count;
  // During the read-back, or with an index past the last step, the caption stays "Reading back"
  // and the count stays empty.
  if (!p.reading_back && p.step < sequence.steps.size()) {
    const StepKind kind = sequence.steps[p.step].kind;
    step = CaptionOf(kind);
    if (kind == StepKind::kController) {
      count = "controller " + std::to_string(p.controller) + " of " + std::to_string(p.controllers);
    }
  }
  ui_.Call({progress_step(), "configure", "-text", step});
  ui_.Call({progress_count(), "configure", "-text", count});
  ui_.Call({W("progress.bar"), "configure", "-value", std::to_string(p.step)});
}

// Both the write run and the restart run end here, and the job's state tells them apart. Clock
// notices and backup errors are handled first, whatever the end; then come closing, stopping,
// failures and success, in that order.
void Page6::OnRunEnd(RunEnd end) {
  JoinWorker();
  if (!writing()) return;
  Job& job = *job_;
  const ApplySequence& sequence = job.write->sequence();
  // The run's steps: every one up to its end was sent.
  for (std::size_t i = end.next - end.sent.size(); i < end.next && i < sequence.steps.size(); ++i) {
    if (sequence.steps[i].kind == StepKind::kClock) p2_.ClockWritten();
  }
  for (const std::string& e : end.record_errors) host_.Console("backup: " + e);

  using How = RunEnd::How;
  if (end.how == How::kClosing) {
    // The application is closing and has said why.
    job_.reset();
    return;
  }
  // A pending close counts as a stop even if the run finished or failed before it noticed, because
  // Stopped() is what runs the stored close.
  if (close_after_stop_ || end.how == How::kStopped) {
    Stopped();
    return;
  }
  // The step it stopped on and what had been written: the report's outcome,
  // and the page's own line where no box says it.
  const std::string stopped = StoppedSentence(sequence, job.write->outcome());
  switch (end.how) {
    case How::kRefused:
      // Finish drops the job, so `job` and `sequence` are dead afterwards; `stopped` and `end` are
      // separate objects and can still be shown.
      Finish(stopped + " (" + end.detail + ")");
      ShowWarning(ui_, "", end.detail);
      return;
    case How::kUnreadable:
      host_.Console("apply: unreadable reply: " + end.detail);
      Finish(stopped + " (" + end.detail + ")");
      ShowStoppedLine(stopped);
      return;
    case How::kFailed:
      host_.Console("apply: " + end.detail);
      // An empty sentence falls back on the detail, so the report and the page still give a
      // reason.
      Finish(stopped.empty() ? "Stopped: " + end.detail : stopped + " (" + end.detail + ")");
      ShowStoppedLine(stopped.empty() ? "Stopped: " + end.detail : stopped);
      return;
    default:
      break;
  }
  if (job.write->state() == JobState::kRestarting) {
    // Has to come before Finish, which frees the job that holds this flag.
    if (job.from_pages) host_.PagesWritten();
    Finish("Written; the gateway restarts");
    host_.CloseForAction("Application restart!");
  }
  job.readback = std::move(end.readback);
  job.write->set_state(JobState::kReadBack);
  AfterReadBack();
}

// Keeps and shows the read-back, then either waits for Continue before the restart or ends the
// write here.
void Page6::AfterReadBack() {
  Job& job = *job_;
  // Without a read-back, an empty result is kept and shown instead.
  const ReadBackResult result = job.readback ? job.readback->result : ReadBackResult{};
  std::string err;
  if (!job.write->KeepReadBack(result, &err)) host_.Console("backup: " + err);
  const ApplySequence& sequence = job.write->sequence();
  // An index equal to or beyond the number of steps means the sequence has no restart.
  const bool restart = sequence.restart_index() < sequence.steps.size();
  ui_.Call({progress_step(), "configure", "-text", "Read back"});
  ui_.Call({W("progress.bar"), "configure", "-value", std::to_string(job.write->next())});
  std::vector<TextWindow::Line> lines = ReadBackLines(result);
  // "Done!" opens once the read-back window is closed, never over it.
  std::function<void()> go_on = [this] {
    result_.reset();
    ShowInfo(ui_, "", "Done!");
  };
  if (restart) {
    lines.push_back({TextWindow::Style::kNote, "The gateway restarts when you press Continue."});
    go_on = [this] {
      result_.reset();
      // The state may have changed while the window was open, so the restart begins only if the
      // job still waits after its read-back and no worker is there.
      if (state() != JobState::kReadBack || worker_.joinable()) return;
      StartRestart();
    };
  }
  result_ = std::make_unique<TextWindow>(
      ui_, readback_window(), kReadBackTitle, lines,
      std::vector<TextWindow::Button>{{"ok", restart ? "Continue" : "OK", go_on}}, go_on);
  // Without a restart the job ends now, while the window is still open. That is why the closing
  // action above touches only the page and not the job.
  if (!restart) {
    if (job.from_pages) host_.PagesWritten();
    Finish("Written");
  }
}

void Page6::CloseDuringWrite(std::function<void()> close) {
  if (!AskOkCancel(ui_, "Nivar",
                   "A write to the gateway is under way. Stop it after the step being sent and "
                   "close the wizard?"))
    return;
  if (!writing()) {
    // It ended while the question was up.
    close();
    return;
  }
  // Stored before the stop is requested, so that OnRunEnd finds it however the run ends.
  close_after_stop_ = std::move(close);
  if (state() == JobState::kBackingUp) return;  // its end sees the close
  if (worker_.joinable()) {
    job_->write->Stop();  // its end comes back through OnRunEnd
    return;
  }
  // Between the read-back and the restart: nothing is on the line.
  result_.reset();
  Stopped();
}

void Page6::Stopped() {
  const ApplySequence& sequence = job_->write->sequence();
  const std::size_t next = job_->write->next();
  const std::string sent = SentPhrase(sequence, next);
  // `sent` and `next` were taken as values above because Finish drops the job they came from.
  Finish("Stopped by the installer after: " + sent);
  ShowWarning(ui_, "Nivar",
              next == 0 ? std::string("The write was stopped before anything was sent.")
                        : "Stopped after: " + sent + ".");
  // Last: the close ends the window.
  if (auto close = std::move(close_after_stop_)) close();
}

// Call it after Finish: the progress frame uses the same grid row, and SetBusy(false) has to
// remove it first.
void Page6::ShowStoppedLine(const std::string& line) {
  ui_.Call({stopped_line(), "configure", "-text", line});
  Grid(ui_, stopped_line(), {"-row", "3", "-column", "0", "-pady", "4"});
}

void Page6::SetBusy(bool busy, const std::string& step) {
  SetEnabled(ui_, configure_button(), !busy);
  SetEnabled(ui_, restore_button(), !busy);
  // Next stays off whether the page is busy or not; only Prev follows `busy`.
  host_.SetNext(false);
  host_.SetPrev(!busy);
  if (busy) {
    ui_.Call({"grid", "remove", stopped_line()});
    ui_.Call({progress_step(), "configure", "-text", step});
    ui_.Call({progress_count(), "configure", "-text", ""});
    ui_.Call({W("progress.bar"), "configure", "-value", "0"});
    Grid(ui_, progress_frame(), {"-row", "3", "-column", "0", "-pady", "4"});
  } else {
    ui_.Call({"grid", "remove", progress_frame()});
  }
}

}  // namespace nivar
