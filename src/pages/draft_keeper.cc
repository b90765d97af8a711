/*
 * Compares what the pages hold with what they held when first seen, and stores the differences as
 * the connected gateway's draft. Connect loads an earlier draft and Prepare sorts it into what can
 * go back and what cannot; after Offer, Choose moves the first part into pending_, from which
 * Shown and SyncControllers feed the widgets. Tick and Flush rebuild the draft through Current and
 * pass it to Persist when it differs from saved_, the copy of what the file holds. Connect must
 * come first, since active_ gates the rest and implies both a store and a known identity.
 */
#include "pages/draft_keeper.h"

#include <algorithm>
#include <exception>

#include "apply/clock_settings.h"
#include "apply/field_rules.h"
#include "apply/field_views.h"
#include "link/snapshot.h"
#include "pages/draft_offer.h"
#include "pages/host.h"
#include "pages/text_window.h"
#include "pages/widgets.h"
#include "protocol/json_members.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "tk/ui.h"

namespace nivar {
namespace {

// Current builds its page list in this order. The controllers page is left out because its edits
// are kept per controller, in a list of their own.
constexpr int kFieldPages[] = {kPlantPageNumber, kClockPageNumber, kAddressPageNumber,
                               kModbusPageNumber};

// The pointer leads into `fields`, so it holds only while that vector is unchanged.
const DraftField* Find(const std::vector<DraftField>& fields, const std::string& key) {
  for (const DraftField& f : fields)
    if (f.key == key) return &f;
  return nullptr;
}

// The fields of `now` whose value is not the one of `base` ("gateway" set
// to the base's value).
std::vector<DraftField> Edits(const std::vector<DraftField>& base,
                              const std::vector<DraftField>& now) {
  std::vector<DraftField> out;
  for (const DraftField& f : now) {
    // A key missing from the base counts as "", so it is an edit only once it has a value. With
    // timeout "100" in the base and "250" now, the result holds value "250" and gateway "100".
    const DraftField* b = Find(base, f.key);
    const std::string was = b ? b->value : "";
    if (f.value != was) out.push_back({f.key, f.label, f.value, was});
  }
  return out;
}

}  // namespace

DraftKeeper::DraftKeeper(PageHost& host, DraftPages pages, std::filesystem::path folder)
    : host_(host), ui_(host.ui()), pages_(std::move(pages)) {
  // Without a folder store_ stays unset, so Connect returns false before setting active_. The code
  // behind active_ relies on that when it uses store_ unchecked.
  if (!folder.empty()) store_.emplace(std::move(folder));
  tick_cmd_ = ui_.NewCommand([this](const tk::Ui::Words&) { Tick(); });
}

DraftKeeper::~DraftKeeper() {
  // The offer's buttons call back into this object, so the window goes first.
  offer_.reset();
  std::string ignored;
  // The timer is cancelled before its command is deleted, or Tk could later run a command that no
  // longer exists. An exception leaving a destructor would end the program, hence the catch below.
  if (!after_id_.empty()) ui_.TryCall({"after", "cancel", after_id_}, &ignored, &ignored);
  try {
    ui_.DeleteCommand(tick_cmd_);
  } catch (const std::exception&) {
  }
}

std::filesystem::path DraftKeeper::file() const {
  if (!store_ || !identity_.known()) return {};
  return store_->PathOf(identity_);
}

bool DraftKeeper::Connect() {
  // Runs while identity_ is still the old one, so the last flush goes to the file of the gateway
  // being left and none of its baselines carry over.
  Disconnect();
  const DeviceSnapshot& snap = host_.snap();
  identity_ = {TextOrEmpty(snap.Jcmd19, "plant_part_num"), TextOrEmpty(snap.Jcmd21, "wlan_bssid")};
  // A gateway that cannot be told from another gets no draft: one could
  // land on the wrong gateway.
  if (!store_ || !identity_.known()) return false;
  // Set before the lookup: new edits are recorded for this gateway whether or not a draft is
  // found.
  active_ = true;

  const DraftLookup found = store_->Load(identity_, host_.Now());
  if (found.found == DraftLookup::Found::kSetAside) {
    host_.Console("draft: set aside: " + found.reason);
    set_aside_ = "The edits the wizard kept for this gateway cannot be used: " + found.reason +
                 ". Nothing of them was put into the pages.";
    if (!found.set_aside.empty())
      set_aside_ += "\n\nThe file was kept as " + TextOf(found.set_aside) + ".";
    return true;
  }
  if (found.found != DraftLookup::Found::kDraft) return false;
  Prepare(found.draft);
  // A draft whose values are all refused still says so.
  if (offered_changes_.empty() && stranded_.empty()) {
    // Everything in it is on the gateway already (written another way).
    std::string err;
    if (!store_->Remove(identity_, &err)) host_.Console("draft: " + err);
    host_.Console("draft: nothing left to put back; removed");
    offered_ = Draft{};
    stranded_.clear();
    return false;
  }
  // The whole loaded draft, not the part Prepare kept, because this mirrors the file. If some of
  // it was dropped, the next settled capture differs and is written. The time is zeroed because
  // Current leaves it unset and the two are compared.
  saved_ = found.draft;
  saved_.saved = 0;
  return true;
}

// Each field ends in one of three ways: equal to the gateway's value, it is dropped silently;
// refused, it becomes a line in stranded_; otherwise it goes into both offered_changes_, for
// display, and offered_, for putting back.
void DraftKeeper::Prepare(const Draft& draft) {
  // Only what would still change something is offered and put back.
  offered_ = Draft{};
  offered_.identity = draft.identity;
  offered_.saved = draft.saved;
  offered_changes_.clear();
  stranded_.clear();
  // The Modbus page has not read this gateway's menus yet: its port is
  // judged by its form here, by the menu when it goes into the page.
  FieldContext context = pages_.Context();
  context.modbus = nullptr;
  for (const DraftPage& page : draft.pages) {
    const int number = DraftPages::PageNumber(page.page);
    // Controllers are handled below from their own list.
    if (number == kControllersPageNumber) continue;
    DraftPage keep{page.page, {}};
    for (const DraftField& f : page.fields) {
      // The snapshot's value wins over the one recorded with the edit, which serves only where the
      // snapshot has no answer. A Modbus timeout recorded as "100" and edited to "250" is thus
      // offered as 100 to 250.
      const std::string before = GatewayNow(number, f.key).value_or(f.gateway);
      if (before == f.value) continue;
      // A value the page would not take is named, never put in.
      if (const auto why = FieldRefusal(page.page, f.key, f.value, context)) {
        stranded_.push_back(DraftPages::NotPutBackText(page.page, f, *why));
        continue;
      }
      offered_changes_.push_back({page.page, f.label, DraftPages::Shown(f.key, before),
                                  DraftPages::Shown(f.key, f.value)});
      keep.fields.push_back(f);
    }
    if (!keep.fields.empty()) offered_.pages.push_back(std::move(keep));
  }
  for (const DraftController& ctl : draft.controllers) {
    std::string serial, name;
    // Positions count from 1 and the label takes an index from 0, so position 3 passes 2.
    const std::string who = ControllerLabel(static_cast<std::size_t>(ctl.position - 1), ctl.name);
    if (!pages_.ReportedAt(ctl, &serial, &name)) {
      stranded_.push_back(who + " (serial code " + ctl.serial +
                          "): the gateway no longer reports a controller at its place.");
      continue;
    }
    // Group and slot alone do not identify a controller; the serial must match too, or the edits
    // would land on whichever one now sits there.
    if (serial != ctl.serial) {
      stranded_.push_back(who + " (serial code " + ctl.serial +
                          "): another controller is at its place now (serial code " + serial +
                          ").");
      continue;
    }
    const std::optional<Json> record = pages_.RecordAt(ctl);
    // Place, serial and name are copied whole; the fields are then refilled with those that pass.
    DraftController keep = ctl;
    keep.fields.clear();
    for (const DraftField& f : ctl.fields) {
      // Only the name and serial are looked up live; other fields are measured against the value
      // recorded with the edit.
      const std::string before = f.key == "name" ? name : f.key == "serial" ? serial : f.gateway;
      if (before == f.value) continue;
      if (const auto why = ControllerFieldRefusal(f.key, f.value, record.value_or(Json()))) {
        stranded_.push_back(DraftPages::NotPutBackText(kControllersPage, f, *why));
        continue;
      }
      offered_changes_.push_back({kControllersPage, f.label, DraftPages::Shown(f.key, before),
                                  DraftPages::Shown(f.key, f.value)});
      keep.fields.push_back(f);
    }
    if (!keep.fields.empty()) offered_.controllers.push_back(std::move(keep));
  }
}

void DraftKeeper::Offer(std::function<void()> then) {
  // A file set aside leaves nothing to choose, so `then` follows the warning directly. Otherwise
  // both buttons carry `then` and Choose runs it.
  if (!set_aside_.empty()) {
    const std::string text = std::move(set_aside_);
    // Emptied so that a later Offer does not repeat the warning.
    set_aside_.clear();
    ShowWarning(ui_, "Nivar", text);
    if (then) then();
    return;
  }
  auto put_back = [this, then] { Choose(true, then); };
  auto discard = [this, then] { Choose(false, then); };
  offer_ = std::make_unique<TextWindow>(
      ui_, kOfferWindow, kDraftOfferTitle,
      DraftOfferLines(offered_.saved, offered_changes_, stranded_),
      std::vector<TextWindow::Button>{{"restore", "Restore edits", put_back},
                                      {"discard", "Discard edits", discard}},
      // The installer must choose: closing the window decides nothing.
      [] {});
}

void DraftKeeper::Choose(bool put_back, std::function<void()> then) {
  // Once answered, the offer is gone and a further call does nothing.
  if (!offer_) return;
  if (put_back) {
    // Nothing reaches a widget yet. Current counts pending_ as part of the draft, so edits for
    // pages not yet opened stay in the file.
    pending_ = offered_;
    pending_.saved = 0;
  } else {
    std::string err;
    if (!store_->Remove(identity_, &err)) host_.Console("draft: " + err);
    saved_ = Draft{};
  }
  offered_ = Draft{};
  offered_changes_.clear();
  stranded_.clear();
  // The window's own button runs this; a TextWindow's action may end it.
  offer_.reset();
  // Last, because Shown returns early while offer_ is set and `then` is where the first page gets
  // shown.
  if (then) then();
}

void DraftKeeper::Disconnect() {
  // Must precede the clearing below: Flush needs active_, the identity and the baselines.
  if (active_) Flush();
  // A tick already scheduled is left to fire; it finds this false and does not arm another.
  active_ = false;
  identity_ = {};
  baselines_.clear();
  controller_baselines_.clear();
  pending_ = Draft{};
  offered_ = Draft{};
  offered_changes_.clear();
  stranded_.clear();
  set_aside_.clear();
  last_capture_.reset();
  saved_ = Draft{};
}

void DraftKeeper::SayNotPutBack(const std::vector<std::string>& refused) {
  if (refused.empty()) return;
  std::string text = "Not restored:";
  for (const std::string& line : refused) {
    host_.Console("draft: " + line);
    text += "\n" + line;
  }
  // What only this page could judge (the ports its gateway offers): the
  // installer learns it here, as the offer tells the rest.
  ShowWarning(host_.ui(), "Nivar", text);
}

void DraftKeeper::Shown(int page) {
  // While the offer is open the first page waits for the installer's answer.
  if (!active_ || offer_) return;
  try {
    if (page == kControllersPageNumber) {
      SyncControllers();
    } else if (page >= kPlantPageNumber && page <= kModbusPageNumber) {
      // Taken before the draft goes in, so restored values count as edits against the gateway's.
      // Later showings keep the first baseline; a new one would absorb what was typed.
      if (!baselines_.count(page)) baselines_[page] = pages_.Capture(page);
      const std::string name = DraftPages::PageName(page);
      for (auto it = pending_.pages.begin(); it != pending_.pages.end(); ++it) {
        if (it->page != name) continue;
        const std::vector<std::string> refused = pages_.Apply(page, it->fields);
        // The erase invalidates `it`, so the loop is left right after.
        pending_.pages.erase(it);
        SayNotPutBack(refused);
        break;
      }
    }
  } catch (const std::exception& e) {
    host_.Console(std::string("draft: ") + e.what());
  }
  Arm();
}

void DraftKeeper::SyncControllers() {
  // Widget sets are only ever added, so an unchanged count means none is new.
  if (pages_.ControllerCount() != controller_baselines_.size()) {
    for (DraftController& ctl : pages_.CaptureControllers()) {
      const Place place{ctl.group, ctl.slot};
      // The capture reads all controllers again, typed values included, so one that already has a
      // baseline keeps it.
      if (!controller_baselines_.count(place)) controller_baselines_.emplace(place, std::move(ctl));
    }
  }
  // Runs after the baselines above, so that values put back are seen as edits. ApplyController
  // also fails while the widgets do not exist yet, so only a different serial reported at the
  // place drops the entry.
  for (auto it = pending_.controllers.begin(); it != pending_.controllers.end();) {
    std::string serial, name;
    std::vector<std::string> refused;
    if (pages_.ApplyController(*it, &refused)) {
      SayNotPutBack(refused);
      it = pending_.controllers.erase(it);
    } else if (pages_.ReportedAt(*it, &serial, &name) && serial != it->serial) {
      host_.Console("draft: controller " + it->serial + " is no longer at its place");
      it = pending_.controllers.erase(it);
    } else {
      ++it;  // its widgets come with a later poll
    }
  }
}

// A page with a baseline is read from its widgets; one not shown yet contributes its pending
// fields unchanged. Without the second case, a restored draft would lose the pages the installer
// has not opened.
Draft DraftKeeper::Current() {
  Draft d;
  d.identity = identity_;
  for (int page : kFieldPages) {
    const std::string name = DraftPages::PageName(page);
    DraftPage out{name, {}};
    if (const auto base = baselines_.find(page); base != baselines_.end()) {
      for (DraftField& f : Edits(base->second, pages_.Capture(page))) {
        // A value the gateway now holds (the plant page saves on its own) is
        // no edit any more.
        if (GatewayNow(page, f.key) == f.value) continue;
        out.fields.push_back(std::move(f));
      }
    } else {
      for (const DraftPage& p : pending_.pages)
        if (p.page == name) out.fields = p.fields;
    }
    if (!out.fields.empty()) d.pages.push_back(std::move(out));
  }
  if (!controller_baselines_.empty()) {
    for (const DraftController& now : pages_.CaptureControllers()) {
      const auto base = controller_baselines_.find({now.group, now.slot});
      // Widgets that appeared since the last SyncControllers have nothing to be measured against
      // yet.
      if (base == controller_baselines_.end()) continue;
      DraftController ctl = base->second;
      ctl.fields = Edits(base->second.fields, now.fields);
      if (!ctl.fields.empty()) d.controllers.push_back(std::move(ctl));
    }
  }
  for (const DraftController& ctl : pending_.controllers) d.controllers.push_back(ctl);
  return d;
}

// No value means the snapshot cannot say, which differs from a known "". Prepare then falls back
// on the recorded value, and Current keeps the edit, since an empty optional equals no string.
std::optional<std::string> DraftKeeper::GatewayNow(int page, const std::string& key) const {
  const DeviceSnapshot& snap = host_.snap();
  if (page == kPlantPageNumber) {
    static const std::pair<const char*, const char*> kMembers[] = {
        {"name", "plant_name"},
        {"category", "plant_cat"},
        {"device", "unit_name"},
        {"serial", "plant_part_num"},
    };
    for (const auto& [field, member] : kMembers)
      if (key == field) return TextOrEmpty(snap.Jcmd19, member);
  }
  if (page == kAddressPageNumber && snap.Jcmd21.is_object()) {
    const NetworkView net = ViewOf21(snap.Jcmd21);
    // These are compared as text with the mode variable, so the wording has to match what the page
    // puts there.
    if (key == "mode") return net.dhcp ? "Dynamic" : "Static";
    if (key == "ip") return net.ip;
    if (key == "netmask") return net.netmask;
    if (key == "gateway") return net.gateway;
    if (key == "dns1") return net.dns1;
    if (key == "dns2") return net.dns2;
  }
  if (page == kClockPageNumber && snap.Jcmd13.is_object()) {
    // As the date page shows the clock's settings: a rule its menu does not
    // have as none, a zone by its label.
    const Json& clock = snap.Jcmd13;
    if (key == "dst") {
      const auto dst = ReadLooseInt(clock, "rtc_dst");
      if (dst && *dst >= 0 && *dst < static_cast<std::int64_t>(kDstRuleNames.size()))
        return kDstRuleNames[static_cast<std::size_t>(*dst)];
      return "";
    }
    if (key == "zone") {
      const auto zone = ReadLooseInt(clock, "time_zone");
      return zone ? TimeZoneLabel(*zone) : "";
    }
    if (key == "sync")
      return ReadLooseBool(clock, "sync_clock_with_cloud").value_or(false) ? "1" : "0";
  }
  return std::nullopt;
}

void DraftKeeper::Persist(const Draft& draft) {
  std::string err;
  // An empty draft is stored as no file at all, and the removal is skipped when saved_ says there
  // is none.
  if (draft.empty()) {
    if (!saved_.empty() && !store_->Remove(identity_, &err)) host_.Console("draft: " + err);
  } else {
    Draft stamped = draft;
    // Only the copy is stamped. A time in saved_ would make each later comparison with Current
    // differ.
    stamped.saved = host_.Now();
    if (!store_->Save(stamped, &err)) {
      // The wizard goes on; the installer's edits are still in the pages.
      host_.Console("draft: " + err);
      // saved_ keeps its old content, so a later tick or flush tries again.
      return;
    }
  }
  saved_ = draft;
}

void DraftKeeper::Flush() {
  // While the offer is open the draft is in neither the pages nor pending_. Current would come out
  // empty and Persist would delete the file before the installer has answered.
  if (!active_ || offer_) return;
  try {
    const Draft now = Current();
    if (now != saved_) Persist(now);
  } catch (const std::exception& e) {
    host_.Console(std::string("draft: ") + e.what());
  }
}

void DraftKeeper::Written() {
  if (!active_) return;
  std::string err;
  if (!store_->Remove(identity_, &err)) host_.Console("draft: " + err);
  saved_ = Draft{};
  // Left in place, these edits would be written out again as a new draft.
  pending_ = Draft{};
  last_capture_.reset();
  try {
    for (auto& [page, base] : baselines_) base = pages_.Capture(page);
    // With the map empty, the count check in SyncControllers fails for any existing widgets and
    // they are all captured anew.
    controller_baselines_.clear();
    SyncControllers();
  } catch (const std::exception& e) {
    host_.Console(std::string("draft: ") + e.what());
  }
}

void DraftKeeper::Arm() {
  // A non-empty after_id_ means a tick is already waiting, so repeated calls never stack timers.
  if (!after_id_.empty() || !active_ || host_.closing()) return;
  // A period of 0 or less becomes 1 ms.
  const auto ms = std::max<std::chrono::milliseconds::rep>(1, host_.periods().draft.count());
  after_id_ = ui_.Call({"after", std::to_string(ms), tick_cmd_});
}

void DraftKeeper::Tick() {
  // The timer has fired, so its id is spent; Arm at the end would refuse to schedule while it was
  // set.
  after_id_.clear();
  if (!active_ || host_.closing()) return;
  try {
    SyncControllers();
    Draft now = Current();
    // Written once the pages have held still for a whole tick.
    if (last_capture_ && now == *last_capture_ && now != saved_) Persist(now);
    last_capture_ = std::move(now);
  } catch (const std::exception& e) {
    host_.Console(std::string("draft: ") + e.what());
  }
  Arm();
}

}  // namespace nivar
