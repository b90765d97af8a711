#include "pages/page6.h"

#include <exception>
#include <utility>

#include "apply/controller_fields.h"
#include "apply/preview.h"
#include "link/snapshot.h"
#include "pages/apply_texts.h"
#include "pages/host.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/session_record.h"
#include "pages/styles.h"
#include "pages/text_window.h"
#include "pages/widgets.h"
#include "pages/write_backup.h"
#include "protocol/controllers.h"
#include "protocol/fatal.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "write/gateway_backup.h"

namespace nivar {

namespace {

// "Configure" keeps its place; what came later sits close under it.
constexpr const char* kConfigurePadY = "100 16";
constexpr const char* kRowPadY = "4";
constexpr int kProgressLength = 180;
constexpr int kStoppedWrap = 360;  // pixels
constexpr const char* kWideButton = "18";

constexpr const char* kPreviewTitle = "Nivar: what the write changes";

/// The gateway as the snapshot holds it, with `controllers` as the list
/// stood before the merge.
GatewayState StateOfSnapshot(const DeviceSnapshot& snap, const ControllerStore::Ptr& controllers,
                             const Page5& p5) {
  GatewayState s;
  if (controllers) s.controllers = controllers->records;
  s.network = snap.Jcmd21;
  s.clock = snap.Jcmd13;
  if (p5.present() == 1) s.modbus = p5.reported();
  return s;
}

}  // namespace

Page6::Page6(PageHost& host, Page2& p2, Page3& p3, Page4& p4, Page5& p5, BrowserLauncher launcher)
    : Page(host, host.main_frame() + ".p6", colwidth, 0),
      p2_(p2),
      p3_(p3),
      p4_(p4),
      p5_(p5),
      launcher_(std::move(launcher)) {
  Build();
}

Page6::~Page6() {
  // A write under way ends after its exchange; nothing it posts runs now.
  if (job_) job_->write->Stop();
  JoinWorker();
  preview_.reset();
  result_.reset();
}

void Page6::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

std::unique_ptr<Page6::Job> Page6::NewJob(ApplySequence sequence) {
  auto job = std::make_unique<Job>();
  job->write =
      std::make_unique<WriteJob>(std::move(sequence), JobExchangeOf(host_), kWizardFatalPolicy);
  return job;
}

JobState Page6::state() const { return job_ ? job_->write->state() : JobState::kEnded; }

bool Page6::writing() const {
  // From the installer's confirmation (its backup) to the end, including the
  // wait on the read-back's result before the restart.
  const JobState s = state();
  return job_ && s != JobState::kPreview && s != JobState::kReadingGateway;
}

void Page6::Build() {
  const std::string padx = std::to_string(colpadx);
  ui_.Call({"ttk::button", configure_button(), "-text", "Configure", "-style", kButtonStyle,
            "-command", Command([this] { configure(); })});
  Grid(ui_, configure_button(),
       {"-row", "2", "-column", "0", "-padx", padx, "-pady", kConfigurePadY});

  // The progress of a write, gridded only while one runs.
  ui_.Call({"ttk::frame", progress_frame()});
  ui_.Call(
      {"ttk::label", progress_step(), "-style", kCaptionStyle, "-width", "0", "-anchor", "center"});
  ui_.Call({"ttk::progressbar", W("progress.bar"), "-mode", "determinate", "-length",
            std::to_string(kProgressLength)});
  ui_.Call({"ttk::label", progress_count(), "-style", kCaptionStyle, "-width", "0", "-anchor",
            "center"});
  for (const std::string& w : {progress_step(), W("progress.bar"), progress_count()})
    ui_.Call({"pack", w, "-pady", "2"});

  // Wraps: it names the step and what had been written.
  ui_.Call({"ttk::label", stopped_line(), "-style", kCaptionStyle, "-wraplength",
            std::to_string(kStoppedWrap), "-justify", "center"});

  // Wider than the style's buttons: their texts are longer than "Configure".
  ui_.Call({"ttk::button", restore_button(), "-text", "Restore backup...", "-style", kButtonStyle,
            "-width", kWideButton, "-command", Command([this] { RestoreBackup(); })});
  Grid(ui_, restore_button(), {"-row", "4", "-column", "0", "-padx", padx, "-pady", kRowPadY});
  ui_.Call({"ttk::button", save_log_button(), "-text", "Save session log...", "-style",
            kButtonStyle, "-width", kWideButton, "-command",
            Command([this] { SaveSessionLog(); })});
  Grid(ui_, save_log_button(), {"-row", "5", "-column", "0", "-padx", padx, "-pady", kRowPadY});

  ui_.Call({"ttk::label", report_link(), "-text", "Commissioning report", "-style", kLinkStyle,
            "-width", "0", "-cursor", "hand2"});
  Grid(ui_, report_link(), {"-row", "6", "-column", "0", "-pady", "8"});
  ui_.Call({"bind", report_link(), "<Button-1>", Command([this] { OpenReport(); })});
}

int Page6::show() {
  host_.SetNext(false);
  Place();
  return 6;
}

void Page6::hide() { Withdraw(); }

void Page6::configure() {
  if (job_) return;
  const bool modbus = p5_.present() == 1;
  const std::vector<int> stale = host_.snap().freshness.Stale(PreviewReads(modbus));
  if (stale.empty()) {
    ConfigureAgainst({});
    return;
  }
  // A reply older than the wizard's own last write of its part would preview
  // (and back up) the gateway as it was: read it again first, off the UI
  // thread.
  auto job = NewJob(ApplySequence{});
  WriteJob& write = *job->write;
  write.set_state(JobState::kReadingGateway);
  job_ = std::move(job);
  SetBusy(true, ReadAgainCaption(stale));
  JoinWorker();
  worker_ = std::thread([this, &write, stale] {
    auto read = std::make_shared<PresentRead>(write.ReadStale(stale));
    if (read->closing) return;  // the application is closing and says why
    Post([this, read] { ReadAgainEnded(std::move(*read)); });
  });
}

void Page6::ReadAgainEnded(PresentRead read) {
  JoinWorker();
  SetBusy(false);
  if (state() != JobState::kReadingGateway) return;
  job_.reset();
  std::string why = read.why;
  if (why.empty()) TakeReplies(read.replies, &why);
  if (!why.empty()) {
    ShowError(ui_, "Error", "The gateway's settings could not be read: " + why);
    return;
  }
  ConfigureAgainst(read.replies);
}

bool Page6::TakeReplies(const ReplyTexts& replies, std::string* why) {
  DeviceSnapshot& snap = host_.snap();
  for (const auto& [cmd, text] : replies) {
    std::string err;
    if (cmd == 36) continue;  // the job's own: without "arg" it means no Modbus
    if (cmd == 11) {
      auto list = JsonDecodeChunk(text, &err, [](const std::string&) {});
      if (!list) {
        *why = "the controller list: " + err;
        return false;
      }
      snap.Jcmd11Full.set(std::move(*list));
      continue;
    }
    auto arg = ReadArg(text, &err);
    if (!arg) {
      *why = "the reply to command " + std::to_string(cmd) + ": " + err;
      return false;
    }
    if (cmd == 19) snap.Jcmd19 = std::move(*arg);
    if (cmd == 21) snap.Jcmd21 = std::move(*arg);
    if (cmd == 13) snap.Jcmd13 = std::move(*arg);
  }
  return true;
}

void Page6::ConfigureAgainst(const ReplyTexts& fresh) {
  try {
    const bool modbus = p5_.present() == 1;
    // What the gateway held, before the merge puts the page's values in.
    const ControllerStore::Ptr unmerged = host_.snap().Jcmd11Full.get();
    GatewayState before = StateOfSnapshot(host_.snap(), unmerged, p5_);
    std::string reply36 = modbus ? p5_.reply36() : std::string();
    if (const auto it = fresh.find(36); modbus && it != fresh.end()) {
      reply36 = it->second;
      before.modbus = ReadArg(reply36);
    }
    Merge();
    const ControllerStore::Ptr merged = host_.snap().Jcmd11Full.get();
    auto job = NewJob(PlanFromPages(modbus));
    job->unmerged = unmerged;
    job->merged = merged;
    job->from_pages = true;
    if (modbus) {
      job->extra[36] = reply36;
      job->modbus = before.modbus;
    }
    ShowPreview(before, std::move(job));
  } catch (const std::exception& e) {
    if (!host_.closing()) host_.Console(std::string("apply: ") + e.what());
  }
}

ApplySequence Page6::PlanFromPages(bool modbus) {
  std::vector<std::string> controllers;
  const ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  const std::size_t count = list ? list->records.size() : 0;
  for (std::size_t i = 0; i < count; ++i)
    controllers.push_back(WriteWire(UpdateDevice(*list, i, kEraseNone, kKeepAddress)));
  return MakeApplySequence(std::move(controllers), modbus ? p5_.configure() : std::string(),
                           p2_.Settings(), p4_.ConfigureIP());
}

void Page6::Merge() {
  ControllerStore& store = host_.snap().Jcmd11Full;
  const ControllerStore::Ptr current = store.get();
  if (!current) return;
  ControllerList merged = *current;
  for (std::size_t n = 0; n < kPortGroups; ++n) {
    const auto& sets = p3_.statusdev(n);
    const auto& group = merged.groups[n];
    for (std::size_t k = 0; k < group.size() && k < sets.size(); ++k) {
      const WidgetValues values = p3_.Values(*sets[k]);
      if (MergeRecord(merged.records[group[k]], values) == MergeOutcome::kInvalidPort)
        ShowWarning(ui_, "", "Invalid com port in custom device");
    }
  }
  // The merged records stay in the list once written, until the
  // controllers page's next poll replaces it.
  store.set(std::move(merged));
}

void Page6::ShowPreview(const GatewayState& before, std::unique_ptr<Job> job) {
  job->network_before = before.network;
  const Preview preview =
      MakePreview(before, job->write->sequence().Messages(host_.Now()), !host_.usb());
  if (!preview.refusals.empty()) {
    // Nothing is sent: the list holds the gateway's records again.
    ControllerStore& store = host_.snap().Jcmd11Full;
    if (job->unmerged && store.get() == job->merged) store.set(*job->unmerged);
    std::string text = "This write cannot go to the gateway whole, so nothing was sent:";
    for (const std::string& r : preview.refusals) text += "\n\n" + r;
    host_.Console("apply: refused: " + preview.refusals.front());
    ShowError(ui_, "Error", text);
    return;
  }
  job->address_change = preview.address_change_on_network;
  std::vector<TextWindow::Line> lines;
  if (!job->heading.empty()) lines.push_back({TextWindow::Style::kHeading, job->heading});
  for (auto& line : PreviewLines(preview)) lines.push_back(std::move(line));
  job->write->set_state(JobState::kPreview);
  job_ = std::move(job);
  preview_ = std::make_unique<TextWindow>(
      ui_, preview_window(), kPreviewTitle, lines,
      std::vector<TextWindow::Button>{{"back", "Back", [this] { ClosePreview(); }},
                                      {"write", "Write to gateway", [this] { Confirm(); }}},
      [this] { ClosePreview(); });
}

void Page6::ClosePreview() {
  if (state() != JobState::kPreview) return;
  // Nothing was sent: the list holds the gateway's records again, unless a
  // poll has replaced it since.
  ControllerStore& store = host_.snap().Jcmd11Full;
  if (job_->unmerged && store.get() == job_->merged) store.set(*job_->unmerged);
  job_.reset();
  preview_.reset();
}

void Page6::Confirm() {
  preview_.reset();
  if (state() != JobState::kPreview) return;
  JoinWorker();
  // The plant file takes seconds on the USB line (4.5 s for a 250-controller
  // plant at 115200 baud): it is read off the UI thread like the write.
  SetBusy(true, "Backing up the gateway");
  WriteJob& write = *job_->write;
  write.set_state(JobState::kBackingUp);
  const BackupSource source = BackupSourceOf(host_, job_->extra);
  worker_ = std::thread([this, &write, source] {
    std::string err;
    try {
      const BackupFailure failure = write.MakeBackup(source);
      if (failure.kind == BackupFailure::Kind::kClosing) return;  // the close says why
      err = BackupFailureText(failure);
    } catch (const std::exception& e) {
      err = e.what();
    }
    Post([this, err] { BackedUp(err); });
  });
}

void Page6::BackedUp(const std::string& err) {
  JoinWorker();
  if (state() != JobState::kBackingUp) return;
  if (close_after_stop_) {
    job_.reset();
    SetBusy(false);
    ShowWarning(ui_, "Nivar", "The write was stopped before anything was sent.");
    if (auto close = std::move(close_after_stop_)) close();
    return;
  }
  // As every write that must go without its backup: the installer decides.
  if (!TakeBackup(host_, job_->write->backup(), err)) {
    job_.reset();
    SetBusy(false);
    host_.Console("apply: not written: no backup");
    return;
  }
  StartWrite();
}

}  // namespace nivar
