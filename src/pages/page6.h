#pragma once
/// Page 6, the apply page: "Configure" writes back what the installer set on
/// the earlier pages (every controller, the Modbus, clock and network
/// settings) and then restarts the gateway; "Restore backup..." writes a
/// backup's settings back the same way.
///
/// A write goes: the sequence of its messages (built from the pages, or from
/// the backup) -> the preview of what changes, which the installer confirms
/// or leaves -> the backup of the gateway as it is -> the messages, on a
/// thread of their own while the page shows the step under way -> the
/// read-back of what was written -> the restart ("Application restart!") or
/// "Done!". The report and the session log go into the backup folder.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apply/apply_sequence.h"
#include "apply/gateway_state.h"
#include "pages/browser_launcher.h"
#include "pages/page.h"
#include "protocol/controllers.h"
#include "record/backup.h"
#include "write/write_job.h"

namespace nivar {

class Page2;
class Page3;
class Page4;
class Page5;
class TextWindow;

class Page6 : public Page {
 public:
  /// `launcher` opens the commissioning report (tests record it instead).
  Page6(PageHost& host, Page2& p2, Page3& p3, Page4& p4, Page5& p5,
        BrowserLauncher launcher = OpenInBrowser);
  /// Stops a write under way after its exchange and waits for it.
  ~Page6() override;

  /// Shows the page, disables Next, returns 6.
  int show();
  /// Hides the page; it can always be left.
  void hide();
  /// "Configure": the merge of the controllers page into the controller
  /// list, then the preview of the apply sequence (command 12 for every
  /// controller, 37 when the Modbus page is present, 14, 22, and 31). The
  /// write starts from the preview's "Write to gateway".
  void configure();
  /// "Restore backup...": a backup folder chosen, read and previewed against
  /// the gateway as it is now; the write starts from the preview.
  void RestoreBackup();
  /// "Save session log...": every exchange of the session into a file.
  void SaveSessionLog();
  /// The "Commissioning report" link: opens the report of the last write,
  /// or makes one of the gateway as it is when no write was made.
  void OpenReport();

  /// Whether a write is under way: from the installer's confirmation (its
  /// backup) to its end, including the wait on the read-back's result
  /// before the restart.
  bool writing() const;
  /// The window's close during a write: asks the installer; on OK the write
  /// ends after the exchange under way, the page says what was sent, and
  /// then `close` runs. Cancel leaves the write going.
  void CloseDuringWrite(std::function<void()> close);

  // Paths, for tests.
  std::string configure_button() const { return W("configure"); }
  std::string restore_button() const { return W("restore"); }
  std::string save_log_button() const { return W("savelog"); }
  std::string report_link() const { return W("report"); }
  std::string progress_frame() const { return W("progress"); }
  std::string progress_step() const { return W("progress.step"); }
  std::string progress_count() const { return W("progress.count"); }
  /// Where a write stopped on an unreadable or missing reply (no box says it).
  std::string stopped_line() const { return W("stopped"); }
  /// The preview window and its two buttons, "write" and "back".
  std::string preview_window() const { return W("preview"); }
  /// The read-back's window and its button, "ok".
  std::string readback_window() const { return W("readback"); }
  /// The report of the last write, or of the last report made on demand.
  const std::optional<std::filesystem::path>& last_report() const { return last_report_; }

 private:
  /// A write from its sequence to its end: the job (sequence, backup, what was
  /// sent, and which phase it is in) and what the page's windows and the
  /// report need beside it.
  struct Job {
    std::unique_ptr<WriteJob> write;
    /// Replies for the backup beside the snapshot's start-up replies (the
    /// Modbus page's command 36; for a restore, the gateway as read now).
    ReplyTexts extra;
    /// The command-36 "arg" the report names the Modbus settings by.
    std::optional<Json> modbus;
    std::string heading;  // the preview's first line, when it needs one
    /// The write carries what the pages hold (not a backup's settings).
    bool from_pages = false;
    /// The preview's flag: a new address on the network way.
    bool address_change = false;
    /// The network settings the gateway ran on before the write (its
    /// command-21 "arg"): the read-back tells new settings not yet in force
    /// from settings the gateway did not take.
    Json network_before;
    /// The controller list before and after the merge: "Back" puts the
    /// gateway's records back, so that a later preview compares against them.
    ControllerStore::Ptr unmerged, merged;
    std::time_t started = 0;
    std::optional<RunReadBack> readback;
    std::string outcome;  // how it ended, for the report
    /// A restore: the folder chosen and when its backup was made.
    std::string restore_of, restore_created;
  };

  /// A new job of `sequence` on the host's link.
  std::unique_ptr<Job> NewJob(ApplySequence sequence);
  /// The job's phase (JobState::kEnded when there is none).
  JobState state() const;
  void JoinWorker();

  void Build();
  /// Merges the controllers page's widgets into the records of the
  /// controller list and stores the merged list.
  void Merge();
  /// The apply sequence from the pages as they stand.
  ApplySequence PlanFromPages(bool modbus);
  /// "Configure" once every reply it rests on is fresh: the merge, the sequence
  /// and its preview against the snapshot, with `fresh` (the replies just
  /// read again) over the Modbus page's command 36.
  void ConfigureAgainst(const ReplyTexts& fresh);
  /// The stale replies have been read again (or not: `read.why`).
  void ReadAgainEnded(PresentRead read);
  /// Puts replies read again into the snapshot's parsed values (19, 11, 21,
  /// 13; 36 is the job's). False with why in `why` when one is unreadable.
  bool TakeReplies(const ReplyTexts& replies, std::string* why);

  /// Opens the preview of the job against `before`.
  void ShowPreview(const GatewayState& before, std::unique_ptr<Job> job);
  /// "Back": nothing is sent.
  void ClosePreview();
  /// "Write to gateway": the backup, off the UI thread, then the write.
  void Confirm();
  /// The backup has been written (or not, and `err` says why): the write
  /// starts, or the installer decides whether it goes without one.
  void BackedUp(const std::string& err);
  void StartWrite();
  /// The restart's run, after the read-back.
  void StartRestart();
  /// What a run on the worker thread reports through: posts to the UI thread.
  WriteJob::ProgressFn Progress();
  void Ended(RunEnd end);
  void OnProgress(const RunProgress& progress);
  void OnRunEnd(RunEnd end);
  /// After the read-back: its result, then the restart or "Done!".
  void AfterReadBack();
  /// The installer stopped the write (closing the window): says what was
  /// sent, ends the write, closes.
  void Stopped();
  /// Ends the write with `outcome`: the read-back, report and session log
  /// into the folder, the page usable again.
  void Finish(const std::string& outcome);
  void SetBusy(bool busy, const std::string& step = "");
  void ShowStoppedLine(const std::string& line);

  /// The restore's second half, once the gateway's present state is read
  /// (`err`: why it could not be).
  void RestoreAgainst(PresentRead read);

  /// Where a report without a backup of its own goes: the session's last
  /// backup folder (when `last_backup`), or a new folder under the reports
  /// folder.
  std::optional<std::filesystem::path> ReportFolder(bool last_backup, std::string* err);
  /// Writes the report (and with a write, the session log) into `folder`.
  void WriteRecords(const std::filesystem::path& folder, const Job* job);

  Page2& p2_;
  Page3& p3_;
  Page4& p4_;
  Page5& p5_;
  BrowserLauncher launcher_;

  /// The one write shown, made or under way; its phase is its state().
  std::unique_ptr<Job> job_;
  std::unique_ptr<TextWindow> preview_;
  std::unique_ptr<TextWindow> result_;
  /// Runs the job's exchanges (the restore's read, the backup, the steps,
  /// the restart) off the UI thread; joined on the UI thread only.
  std::thread worker_;
  std::function<void()> close_after_stop_;
  std::optional<std::filesystem::path> last_report_;
  bool wrote_ = false;  // a write has ended in this session
};

}  // namespace nivar
