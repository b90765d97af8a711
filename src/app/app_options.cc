/*
 * Fills only the members that are still empty, so running it again on its own result keeps the
 * same session and hooks.
 */
#include "app/app_options.h"

#include <thread>

#include "record/xdg.h"

namespace nivar {

AppOptions WithDefaults(AppOptions o) {
  if (!o.enumerate) o.enumerate = EnumerateSerialPorts;
  if (!o.now) o.now = [] { return std::time(nullptr); };
  if (!o.sleep) o.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!o.console) o.console = WriteConsole;
  if (!o.browse) o.browse = StartGatewayBrowse;
  if (o.backups_root.empty()) o.backups_root = BackupsHome();
  if (o.drafts_root.empty()) o.drafts_root = DraftsHome();
  // Must follow the backups_root default, because a new session is built with that folder; a
  // session already given is kept whatever backups_root says.
  if (!o.session) o.session = std::make_shared<SessionRecord>(o.backups_root);
  return o;
}

}  // namespace nivar
