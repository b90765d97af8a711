#pragma once
/// Page 6, the apply page: "Configure" writes back what the installer set on
/// the earlier pages (every controller, the Modbus, clock and network
/// settings) and then restarts the gateway; "Restore backup..." writes a
/// backup's settings back the same way.
///
/// A write goes: the plan of every message (built from the pages, or from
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

#include "apply/apply_plan.h"
#include "apply/gateway_state.h"
#include "pages/apply_run.h"
#include "pages/browser_launcher.h"
#include "pages/page.h"
#include "protocol/controllers.h"
#include "record/backup.h"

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
  bool writing() const { return write_ || backing_up_; }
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
  /// The preview window and its two buttons, "write" and "back".
  std::string preview_window() const { return W("preview"); }
  /// The read-back's window and its button, "ok".
  std::string readback_window() const { return W("readback"); }
  /// The report of the last write, or of the last report made on demand.
  const std::optional<std::filesystem::path>& last_report() const { return last_report_; }

 private:
  /// A write the installer is shown and may confirm.
  struct Pending {
    ApplyPlan plan;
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
  };
  /// A write from its confirmation to its end.
  struct Write {
    std::unique_ptr<Pending> job;
    std::optional<Backup> backup;
    std::time_t started = 0;
    std::vector<std::string> sent;  // every message sent so far, in order
    std::size_t next = 0;           // the first step not sent
    std::optional<RunReadBack> readback;
    bool restarting = false;  // the restart's run, after the read-back
    std::string outcome;      // how it ended, for the report
  };

  void Build();
  /// Merges the controllers page's widgets into the records of the
  /// controller list and stores the merged list.
  void Merge();
  /// The apply sequence from the pages as they stand.
  ApplyPlan PlanFromPages(bool modbus);

  /// Opens the preview of `pending` against `before`.
  void ShowPreview(const GatewayState& before, std::unique_ptr<Pending> pending);
  /// "Back": nothing is sent.
  void ClosePreview();
  /// "Write to gateway": the backup, off the UI thread, then the write.
  void Confirm();
  /// The backup has been written (or not, and `err` says why): the write
  /// starts, or the installer decides whether it goes without one.
  void BackedUp(std::optional<Backup> backup, const std::string& err);
  void StartWrite(std::unique_ptr<Pending> pending, std::optional<Backup> backup);
  /// Starts the run of steps [first, last), with the read-back after them
  /// when `readback`.
  void StartRun(std::size_t first, std::size_t last, bool readback);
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

  /// The restore's second half, once the gateway's present state is read
  /// (`err`: why it could not be).
  void RestoreAgainst(const std::map<int, std::string>& replies, const std::string& err);

  /// Where a report without a backup of its own goes: the session's last
  /// backup folder (when `last_backup`), or a new folder under the reports
  /// folder.
  std::optional<std::filesystem::path> ReportFolder(bool last_backup, std::string* err);
  /// Writes the report (and with a write, the session log) into `folder`.
  void WriteRecords(const std::filesystem::path& folder, const Write* write);

  Page2& p2_;
  Page3& p3_;
  Page4& p4_;
  Page5& p5_;
  BrowserLauncher launcher_;

  std::unique_ptr<Pending> pending_;     // shown in the preview
  std::unique_ptr<Pending> restoring_;   // waiting for the gateway's present state
  std::unique_ptr<Pending> backing_up_;  // confirmed, waiting for its backup
  std::unique_ptr<Write> write_;
  std::unique_ptr<ApplyRun> run_;
  std::unique_ptr<TextWindow> preview_;
  std::unique_ptr<TextWindow> result_;
  /// Reads the gateway's present state for a restore, or makes the backup
  /// before a write, off the UI thread.
  std::thread aside_;
  std::function<void()> close_after_stop_;
  std::optional<std::filesystem::path> last_report_;
  bool wrote_ = false;  // a write has ended in this session
};

}  // namespace nivar
