// "Restore backup...": a backup folder's settings written back through the
// apply sequence, previewed against the gateway as it is now (read afresh,
// off the UI thread: a 250-controller list takes seconds on the line). The
// pages' entries are never touched.

#include <filesystem>
#include <system_error>
#include <utility>

#include "apply/restore_plan.h"
#include "pages/host.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/session_record.h"
#include "pages/widgets.h"
#include "protocol/fatal.h"
#include "protocol/wire.h"

namespace nivar {

void Page6::RestoreBackup() {
  if (writing() || pending_ || restoring_) return;
  Words dialog{"tk_chooseDirectory", "-title", "Choose a backup folder", "-mustexist", "1"};
  std::error_code ec;
  const std::filesystem::path& root = host_.session().backups_root();
  if (std::filesystem::is_directory(root, ec)) {
    dialog.push_back("-initialdir");
    dialog.push_back(root.string());
  }
  const std::string chosen = ui_.Call(dialog);
  if (chosen.empty()) return;

  std::string err;
  const auto contents = ReadBackup(chosen, &err);
  if (!contents) {
    ShowError(ui_, "Error", "This folder cannot be restored: " + err);
    return;
  }
  const auto plan = MakeRestorePlan(contents->startup, host_.Now(), &err);
  if (!plan) {
    ShowError(ui_, "Error", "This backup cannot be restored: " + err);
    return;
  }
  restoring_ = std::make_unique<Pending>();
  restoring_->plan = PlanOfMessages(plan->messages);
  restoring_->modbus = plan->backup.modbus;
  restoring_->heading = "Restore the backup of " + contents->identity.plant_name + " (" +
                        contents->identity.serial_code + ") made " + contents->created;

  const bool modbus = p5_.present() == 1 || plan->modbus;
  SetBusy(true, "Reading the gateway");
  if (aside_.joinable()) aside_.join();
  aside_ = std::thread([this, modbus] {
    std::map<int, std::string> replies;
    std::string why;
    try {
      replies[11] = host_.ReadControllerList();
      replies[21] = host_.WriteCmd(kCmd21);
      replies[13] = host_.WriteCmd(kCmd13);
      if (modbus) replies[36] = host_.WriteCmd(kCmd36);
    } catch (const tk::Closing&) {
      return;  // the application is closing
    } catch (const FatalError&) {
      return;  // the link raised the fatal error; the close says why
    } catch (const std::exception& e) {
      why = e.what();
    }
    Post([this, replies = std::move(replies), why = std::move(why)] {
      RestoreAgainst(replies, why);
    });
  });
}

void Page6::RestoreAgainst(const std::map<int, std::string>& replies, const std::string& err) {
  if (aside_.joinable()) aside_.join();
  SetBusy(false);
  std::unique_ptr<Pending> pending = std::move(restoring_);
  if (!pending) return;
  if (!err.empty()) {
    ShowError(ui_, "Error", "The gateway's settings could not be read: " + err);
    return;
  }
  std::string why;
  const auto now = StateFromReplies(replies, &why);
  if (!now) {
    ShowError(ui_, "Error", "The gateway's settings could not be read: " + why);
    return;
  }
  // The backup before the restore is of the gateway as it is now.
  for (const auto& [cmd, text] : replies) pending->extra[cmd] = text;
  ShowPreview(*now, std::move(pending));
}

}  // namespace nivar
