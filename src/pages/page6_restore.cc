// "Restore backup...": a backup folder's settings written back through the
// apply sequence, previewed against the gateway as it is now (read afresh,
// off the UI thread: a 250-controller list takes seconds on the line). The
// pages' entries are never touched.

#include <filesystem>
#include <system_error>
#include <utility>

#include "apply/restore_sequence.h"
#include "pages/host.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/path_text.h"

namespace nivar {

void Page6::RestoreBackup() {
  if (job_) return;
  Words dialog{"tk_chooseDirectory", "-title", "Choose a backup folder", "-mustexist", "1"};
  std::error_code ec;
  const std::filesystem::path& root = host_.session().backups_root();
  if (std::filesystem::is_directory(root, ec)) {
    dialog.push_back("-initialdir");
    dialog.push_back(TextOf(root));
  }
  const std::string chosen = ui_.Call(dialog);
  if (chosen.empty()) return;

  std::string err;
  const auto contents = ReadBackup(PathOf(chosen), &err);
  if (!contents) {
    ShowError(ui_, "Error", "This folder cannot be restored: " + err);
    return;
  }
  const auto sequence = MakeRestoreSequence(contents->startup, host_.Now(), &err);
  if (!sequence) {
    ShowError(ui_, "Error", "This backup cannot be restored: " + err);
    return;
  }
  auto job = NewJob(SequenceOfMessages(sequence->messages));
  job->modbus = sequence->backup.modbus;
  job->restore_of = chosen;
  job->restore_created = contents->created;
  job->heading = "Restore the backup of " + contents->identity.plant_name + " (" +
                 contents->identity.serial_code + ") made " + contents->created;

  const bool modbus = p5_.present() == 1 || sequence->modbus;
  SetBusy(true, "Reading the gateway");
  JoinWorker();
  WriteJob& write = *job->write;
  write.set_state(JobState::kReadingGateway);
  job_ = std::move(job);
  worker_ = std::thread([this, &write, modbus] {
    auto read = std::make_shared<PresentRead>(write.ReadPresent(modbus));
    if (read->closing) return;  // the application is closing and says why
    Post([this, read] { RestoreAgainst(std::move(*read)); });
  });
}

void Page6::RestoreAgainst(PresentRead read) {
  JoinWorker();
  SetBusy(false);
  if (state() != JobState::kReadingGateway) return;
  std::unique_ptr<Job> job = std::move(job_);
  if (!read.why.empty()) {
    ShowError(ui_, "Error", "The gateway's settings could not be read: " + read.why);
    return;
  }
  std::string why;
  const auto now = StateFromReplies(read.replies, &why);
  if (!now) {
    ShowError(ui_, "Error", "The gateway's settings could not be read: " + why);
    return;
  }
  // The backup before the restore is of the gateway as it is now, and so
  // is the snapshot a later write compares against.
  if (!TakeReplies(read.replies, &why)) {
    ShowError(ui_, "Error", "The gateway's settings could not be read: " + why);
    return;
  }
  for (const auto& [cmd, text] : read.replies) job->extra[cmd] = text;
  ShowPreview(*now, std::move(job));
}

}  // namespace nivar
