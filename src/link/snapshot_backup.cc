#include "link/snapshot_backup.h"

#include "link/snapshot.h"

namespace nivar {

ReplyTexts StartupReplies(const DeviceSnapshot& snap, const ReplyTexts& extra) {
  ReplyTexts startup{{10, snap.Jcmd10Ln}, {19, snap.Jcmd19Ln}, {11, snap.Jcmd11FullLn},
                     {21, snap.Jcmd21Ln}, {13, snap.Jcmd13Ln}, {26, snap.Jcmd26Ln}};
  // Over USB the internet status is no start-up read.
  if (!snap.Jcmd30Ln.empty()) startup[30] = snap.Jcmd30Ln;
  // Replies read again after the wizard's own writes describe it as it is.
  for (const auto& [cmd, text] : snap.freshness.Kept()) startup[cmd] = text;
  for (const auto& [cmd, text] : extra) startup[cmd] = text;
  return startup;
}

}  // namespace nivar
