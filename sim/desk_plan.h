#pragma once
/// The plan: what the wizard wrote to a simulated gateway at the desk, kept
/// as a backup folder of its own (the same form as the wizard's backups:
/// manifest.json, startup/<cmd>.json, plant-file.bin), so that on site
/// "Restore backup..." writes it to the real gateway through its preview
/// and read-back.
///
/// A plan holds the replies the simulated gateway gives the wizard's
/// initial reads, except that network settings written but waiting for
/// the gateway's restart stand in place of those in use: they are what the
/// installer set. Secrets are masked as in every backup.

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "record/backup.h"
#include "sim/gateway_model.h"

namespace nivar::sim {

/// The start-up replies and the plant file a gateway in `state` (the form
/// GatewayModel::state() gives) shows the wizard, as a plan keeps them.
/// False with the reason in `err` when `state` is not one the simulator
/// takes.
bool PlanReplies(const Json& state, ReplyTexts* replies, std::string* plant_file, std::string* err);

/// Writes a plan of `model` as it is now, published whole, into `root`
/// (named as backups are, from the plant, the serial code and `now`). The
/// new folder, or nullopt with the reason in `err`.
std::optional<std::filesystem::path> WritePlan(const GatewayModel& model,
                                               const std::filesystem::path& root, std::time_t now,
                                               std::string* err);

/// Keeps the plan of one run of the demo up to date: it watches what the
/// simulated gateway carries out, and when a write of the apply page ends
/// there (the network settings, command 22, or the restart, command 31,
/// carried out) it writes the plan, replacing the one it wrote before in
/// this run. Other writes (the plant, the cloud, a profile) are put in the
/// plan at the next such moment or at Finish. Thread-safe: the transports
/// call it on their own threads.
class PlanKeeper {
 public:
  /// `say` gets one line for the integrator per plan written or failed.
  using Say = std::function<void(const std::string&)>;

  /// Watches `model` (replacing any observer it had) until destroyed.
  PlanKeeper(GatewayModel& model, std::filesystem::path root, std::function<std::time_t()> now,
             Say say);
  ~PlanKeeper();
  PlanKeeper(const PlanKeeper&) = delete;
  PlanKeeper& operator=(const PlanKeeper&) = delete;

  /// At the end of the run: writes the plan when the gateway carried out a
  /// write since the last one.
  void Finish();

  /// The plan written last, if any.
  std::optional<std::filesystem::path> plan() const;

 private:
  void Observe(int cmd, const std::vector<std::string>& replies);
  void WriteLocked();

  GatewayModel& model_;
  const std::filesystem::path root_;
  const std::function<std::time_t()> now_;
  const Say say_;
  mutable std::mutex mu_;   // guards the two below and serialises the writing
  bool unplanned_ = false;  // a write was carried out since the last plan
  std::optional<std::filesystem::path> plan_;
};

}  // namespace nivar::sim
