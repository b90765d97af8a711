#pragma once
/// The controllers page's profile load: the Load button asks for a workbook,
/// compiles its profile and language tables and uploads them, one after the
/// other, to the controller at a position, with a small progress box over
/// the page that says which table and chunk is on its way and, when an
/// upload stops, where. Page3 owns one and keeps the poll out of the way
/// while it runs.
///
/// The dialog and the compiles run on the UI thread; each table's chunks
/// (about 105 ms apiece at 115200 baud, 21 for a 12 kB table) go on a thread
/// of their own, which posts each chunk's progress to the UI thread. Called
/// on the UI thread only.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pages/aside_work.h"
#include "profile/profile_table.h"
#include "tk/ui.h"

namespace nivar {

class PageHost;

class ProfileLoad {
 public:
  /// How an upload ended, on the UI thread: null when it ran its course
  /// (both tables sent, a refusal or a failed compile already shown, or
  /// nothing chosen), otherwise what the link threw (FatalError, or
  /// tk::Closing once the application's close has begun).
  using Done = std::function<void(std::exception_ptr failure)>;
  /// How one table's upload ended, on the UI thread: whether the gateway
  /// accepted every chunk, or what the link threw.
  using TableDone = std::function<void(bool accepted, std::exception_ptr failure)>;

  /// The progress box is placed over `page`, the controllers page's frame.
  ProfileLoad(PageHost& host, std::string page);
  /// An upload under way stops after the chunk on the line, which is waited
  /// out; nothing of it reaches the page afterwards.
  ~ProfileLoad();
  ProfileLoad(const ProfileLoad&) = delete;
  ProfileLoad& operator=(const ProfileLoad&) = delete;

  /// Asks for the workbook and uploads its profile table, then (when the
  /// profile was accepted) its language table to the controller at
  /// `position`; "Done!" when both went. `done` runs once the upload has
  /// ended, however it ended: at once when there was nothing to send,
  /// otherwise from the event loop (unless the window went first). The
  /// progress box stays until HideProgress. Does nothing and returns false
  /// while an upload is under way.
  bool Upload(int position, Done done);
  /// Uploads one compiled table to the controller at `position` as `dest`,
  /// its chunks off the UI thread; `then` says how it ended (at once when
  /// there is nothing to send). Shows the upload's progress and, when it
  /// stops, the reason. Does nothing and returns false while an upload is
  /// under way.
  bool LoadProfileSep(int position, std::optional<CompiledTable> compiled, std::string_view dest,
                      TableDone then);
  /// From Upload or LoadProfileSep until what follows it has begun.
  bool busy() const { return uploading_ || work_->busy(); }
  void HideProgress();

  // Widget paths, for tests.
  std::string progress() const { return page_ + ".progress"; }
  std::string progress_table() const { return page_ + ".progress.table"; }
  std::string progress_chunk() const { return page_ + ".progress.chunk"; }

 private:
  struct Transfer;

  /// UI thread, once the profile was accepted: compiles the language table
  /// and sends it.
  void UploadLanguage(int position);
  /// Every way an upload ends comes through here, once: `done` runs.
  void Finish(std::exception_ptr failure);
  /// On the upload's thread: sends the table's chunks one after the other.
  void SendChunks(Transfer& transfer);
  /// UI thread, after the chunks: the progress box's last word and, when the
  /// upload stopped, the reason. True when every chunk was accepted.
  bool Outcome(const Transfer& transfer);
  void ShowProgress(std::string_view dest, std::size_t chunk, std::size_t chunks,
                    std::size_t sent_bytes, std::size_t total_bytes);
  void ProgressOutcome(const std::string& text);
  std::string AskWorkbook();
  /// Any thread: queues `work` on the UI thread for as long as this lives.
  bool Post(std::function<void()> work);

  PageHost& host_;
  tk::Ui& ui_;
  const std::string page_;
  /// The workbook of the upload under way: the language table is compiled
  /// from it once the profile was accepted.
  std::unique_ptr<LoadMyProfile> compiler_;
  Done done_;                         // the upload under way's
  bool uploading_ = false;            // from Upload until its `done` has begun
  std::atomic<bool> leaving_{false};  // set as this goes: no further chunk is sent
  tk::Lifetime lifetime_;
  std::unique_ptr<AsideWork> work_;  // last: its thread posts to the above
};

}  // namespace nivar
