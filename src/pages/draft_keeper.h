#pragma once
/// Keeps the installer's edits on disk while they are not on the gateway.
///
/// When a gateway is connected, the keeper looks for its draft and, when
/// there is one, asks the installer before the first page shows whether to
/// put it back or discard it. Each page's values are taken as the page first
/// shows them (what the gateway reported); from then on, a tick on the UI
/// thread looks at the pages every `periods().draft` and writes the fields
/// that differ once they have stayed the same for a whole tick, so a draft
/// is written a moment after the installer stops typing, not at every key.
/// A draft put back goes into each page as the page is first shown (and
/// into each controller's widgets as the controllers page makes them), and
/// what has not gone in yet stays in the draft.
///
/// Flush writes at once (the wizard is closing on a failure); Written drops
/// the draft once the apply page has written the pages to the gateway.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apply/gateway_state.h"
#include "pages/draft_pages.h"
#include "record/draft.h"
#include "record/draft_store.h"

namespace nivar {

class PageHost;
class TextWindow;
namespace tk {
class Ui;
}

class DraftKeeper {
 public:
  /// `folder`: where the drafts live; empty keeps none.
  DraftKeeper(PageHost& host, DraftPages pages, std::filesystem::path folder);
  /// Ends the tick and closes the offer. UI thread; before the pages go.
  ~DraftKeeper();
  DraftKeeper(const DraftKeeper&) = delete;
  DraftKeeper& operator=(const DraftKeeper&) = delete;

  /// The snapshot of a gateway has just been read: looks its draft up.
  /// True when the installer must hear of it before the first page: a
  /// draft that still changes something, or a draft file that cannot be
  /// used (it is set aside at once). UI thread.
  bool Connect();
  /// Says it: the offer (put back or discard) or, for a file set aside, a
  /// warning. `then` runs once the installer has answered; show the first
  /// page there. UI thread, with the main window on screen.
  void Offer(std::function<void()> then);
  /// The wizard leaves this gateway for another: what is typed is kept, and
  /// nothing more is drafted until the next Connect.
  void Disconnect();
  /// Page `page` (1 to 5) is on screen: its first showing gives the values
  /// edits are measured against, and a draft put back goes into it.
  void Shown(int page);
  /// Writes the draft now if it differs from the file (the wizard is ending).
  void Flush();
  /// The pages' values are on the gateway: the draft is removed, and they
  /// are what later edits are measured against.
  void Written();

  /// The offer's window (for tests and the page pictures).
  static constexpr const char* kOfferWindow = ".draftoffer";
  bool offering() const { return offer_ != nullptr; }
  /// This gateway's draft file; empty before Connect or without a folder.
  std::filesystem::path file() const;

 private:
  using Place = std::pair<int, int>;  // a controller's group and slot

  void Arm();
  void Tick();
  /// New controllers' first values, and the controllers of a draft put back
  /// into widgets that now exist.
  void SyncControllers();
  /// The draft the pages hold now (its time unset).
  Draft Current();
  void Persist(const Draft& draft);
  /// What the gateway reports now for a field, where the snapshot says it.
  std::optional<std::string> GatewayNow(int page, const std::string& key) const;
  /// The offer's lines and what putting it back would put in.
  void Prepare(const Draft& draft);
  /// Lines of what a page would not take from the draft: to the console,
  /// and in a box for the installer.
  void SayNotPutBack(const std::vector<std::string>& refused);
  void Choose(bool put_back, std::function<void()> then);

  PageHost& host_;
  tk::Ui& ui_;
  DraftPages pages_;
  std::optional<DraftStore> store_;

  bool active_ = false;  // a gateway is connected and known
  DraftIdentity identity_;
  std::map<int, std::vector<DraftField>> baselines_;  // pages 1, 2, 4, 5
  std::map<Place, DraftController> controller_baselines_;
  Draft pending_;  // put back, not yet in its page
  Draft offered_;  // in the offer window
  std::vector<FieldChange> offered_changes_;
  std::vector<std::string> stranded_;  // what is not put back, and why
  std::string set_aside_;              // the warning about a file set aside
  std::optional<Draft> last_capture_;
  Draft saved_;  // what the file holds (empty: no file)

  std::string tick_cmd_;
  std::string after_id_;
  std::unique_ptr<TextWindow> offer_;
};

}  // namespace nivar
