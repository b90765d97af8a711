/*
 * Gives the five pages one uniform shape: lists of key, label and value that can be captured,
 * checked and written back. For the field pages, Widgets maps each key to an entry or a Tk
 * variable, and Read and Write hide which of the two it is. Controllers go through
 * ControllerWidgetsOf instead and are found by group and slot in both the page's widget sets and
 * the reported list. Values are checked by the field rules before they are written, and what fails
 * comes back as text for the installer.
 */
#include "pages/draft_pages.h"

#include "apply/controller_fields.h"
#include "apply/field_views.h"
#include "link/snapshot.h"
#include "pages/host.h"
#include "pages/page1.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/widgets.h"
#include "tk/ui.h"

namespace nivar {

namespace {

// How a field's value is held: an entry's text, or a Tk variable behind a
// check box or an option menu.
enum class Kind { kEntry, kVariable };

// Check boxes keep "1"/"0"; the installer reads them as on and off.
constexpr const char* kCheckKeys[] = {"sync", "emulation", "custom"};

}  // namespace

// One drafted field of a page. The key joins it to a DraftField; the label is only for people.
struct DraftPages::Widget {
  std::string key;
  std::string label;
  Kind kind;
  std::string path;  // the entry, or the variable's name
};

DraftPages::DraftPages(PageHost& host, Page1& p1, Page2& p2, Page3& p3, Page4& p4, Page5& p5)
    : host_(host), ui_(host.ui()), p1_(p1), p2_(p2), p3_(p3), p4_(p4), p5_(p5) {}

std::string DraftPages::PageName(int page) {
  switch (page) {
    case kPlantPageNumber:
      return kPlantPage;
    case kClockPageNumber:
      return kDatePage;
    case kControllersPageNumber:
      return kControllersPage;
    case kAddressPageNumber:
      return kIpPage;
    case kModbusPageNumber:
      return nivar::kModbusPage;
    default:
      return "";
  }
}

// Inverts PageName by trying each page, so the names are defined in one place. An unknown name
// gives 0, which is no page.
int DraftPages::PageNumber(const std::string& name) {
  for (int page : {kPlantPageNumber, kClockPageNumber, kControllersPageNumber, kAddressPageNumber,
                   kModbusPageNumber})
    if (PageName(page) == name) return page;
  return 0;
}

// Built afresh on each call, so it reflects the widgets that exist now. The order is also the
// order in which Apply writes.
std::vector<DraftPages::Widget> DraftPages::Widgets(int page) {
  // A variable behind a check box or an option menu, as the widget names it.
  auto var_of = [&](const std::string& widget, const char* option) {
    // Asking a missing widget for an option would be a Tcl error. The empty name returned instead
    // makes `add` leave the field out, so a page not built yet yields fewer fields rather than a
    // failure.
    if (ui_.Call({"winfo", "exists", widget}) != "1") return std::string();
    return ui_.Call({widget, "cget", option});
  };
  std::vector<Widget> out;
  auto add = [&](const char* key, const char* label, Kind kind, const std::string& path) {
    if (!path.empty()) out.push_back({key, label, kind, path});
  };
  switch (page) {
    case kPlantPageNumber:
      // Not the password: see the header.
      add("name", "Plant Name", Kind::kEntry, p1_.name_entry());
      add("category", "Plant Category", Kind::kEntry, p1_.category_entry());
      add("device", "Device Name", Kind::kEntry, p1_.device_entry());
      add("serial", "Serial Code", Kind::kEntry, p1_.serial_entry());
      add("sync", "Sync server data", Kind::kVariable, var_of(p1_.sync_check(), "-variable"));
      break;
    case kClockPageNumber:
      add("dst", "Daylight saving time", Kind::kVariable, p2_.dst_var());
      add("zone", "Time zone", Kind::kVariable, p2_.zone_var());
      add("sync", "Sync with cloud", Kind::kVariable, p2_.sync_var());
      break;
    case kAddressPageNumber:
      // The mode first: it lays out the entries that follow.
      add("mode", "Addressing", Kind::kVariable, p4_.mode_var());
      add("ip", "IP address", Kind::kEntry, p4_.ip_entry());
      add("netmask", "Netmask", Kind::kEntry, p4_.netmask_entry());
      add("gateway", "Gateway", Kind::kEntry, p4_.gateway_entry());
      add("dns1", "Dns 1", Kind::kEntry, p4_.dns1_entry());
      add("dns2", "Dns 2", Kind::kEntry, p4_.dns2_entry());
      break;
    case kModbusPageNumber: {
      auto menu = [&](const std::string& w) { return var_of(w, "-textvariable"); };
      // TCP, then the operation mode: each one's rule sets what follows.
      add("tcp", "Enable modbus-tcp", Kind::kVariable, menu(p5_.tcp_option()));
      add("operation", "Operation mode", Kind::kVariable, menu(p5_.operation_option()));
      add("boot_delay", "Delay after boot", Kind::kEntry, p5_.boot_delay_entry());
      add("port", "Port", Kind::kVariable, menu(p5_.port_option()));
      add("baud", "Baud rate", Kind::kVariable, menu(p5_.baud_option()));
      add("parity", "Parity", Kind::kVariable, menu(p5_.parity_option()));
      add("stop_bits", "Stop bits", Kind::kVariable, menu(p5_.stop_bits_option()));
      add("timeout", "Timeout", Kind::kEntry, p5_.timeout_entry());
      add("idle_time", "Idle time", Kind::kEntry, p5_.idle_time_entry());
      add("listen_port", "Listening port", Kind::kEntry, p5_.listen_port_entry());
      add("conn_timeout", "Connection Timeout", Kind::kEntry, p5_.conn_timeout_entry());
      add("exception", "Exception on timeout", Kind::kVariable, menu(p5_.exception_option()));
      break;
    }
    default:
      break;
  }
  return out;
}

// A variable that is not set reads as "", the same as an empty entry.
std::string DraftPages::Read(const Widget& w) {
  if (w.kind == Kind::kEntry) return EntryText(ui_, w.path);
  return ui_.GetVar(w.path).value_or("");
}

void DraftPages::Write(const Widget& w, const std::string& value) {
  if (w.kind == Kind::kVariable) {
    ui_.SetVar(w.path, value);
    return;
  }
  // A disabled themed entry ignores insert; the page's rules may have
  // disabled it, and the value must land all the same.
  const bool enabled = IsEnabled(ui_, w.path);
  if (!enabled) SetEnabled(ui_, w.path, true);
  SetEntryText(ui_, w.path, value);
  if (!enabled) SetEnabled(ui_, w.path, false);
}

std::vector<DraftField> DraftPages::Capture(int page) {
  std::vector<DraftField> out;
  // The gateway part stays blank here; the keeper fills it from its baseline when it works out the
  // edits.
  for (const Widget& w : Widgets(page)) out.push_back({w.key, w.label, Read(w), ""});
  return out;
}

// The result points into the host's snapshot and the Modbus page rather than copying, so use it at
// once and do not store it.
FieldContext DraftPages::Context() const {
  FieldContext context;
  context.clock = &host_.snap().Jcmd13;
  // Until that page is present, modbus stays null and there is no reported menu to judge a port
  // by.
  if (p5_.present()) context.modbus = &p5_.reported();
  return context;
}

// The first pass collects every refusal in the draft's order; the second writes what passed. Both
// use the same context, so they agree on each field.
std::vector<std::string> DraftPages::Apply(int page, const std::vector<DraftField>& fields) {
  const std::string name = PageName(page);
  const FieldContext context = Context();
  std::vector<std::string> refused;
  for (const DraftField& f : fields) {
    if (const auto why = FieldRefusal(name, f.key, f.value, context))
      refused.push_back(NotPutBackText(name, f, *why));
  }
  // Widgets form the outer loop so that writes follow the page's order, not the draft's: the
  // addressing mode, for one, has to be set before the entries it lays out.
  for (const Widget& w : Widgets(page)) {
    for (const DraftField& f : fields)
      if (f.key == w.key && !FieldRefusal(name, f.key, f.value, context)) Write(w, f.value);
  }
  return refused;
}

// The closing period is added here, so `reason` comes without one. A field labelled Timeout with
// value "abc" starts with the label, then the page in brackets, then the quoted value. The key
// stands in for an empty label.
std::string DraftPages::NotPutBackText(const std::string& page, const DraftField& field,
                                       const std::string& reason) {
  const std::string label = field.label.empty() ? field.key : field.label;
  return label + " (" + page + ") \"" + field.value + "\": not restored: " + reason + ".";
}

std::vector<DraftPages::Widget> DraftPages::ControllerWidgetsOf(const ControllerWidgets& s) {
  // Emulation first: it decides which of the others the page lays out.
  return {
      {"emulation", "emulation", Kind::kVariable, s.virt},
      {"custom", "custom assignment", Kind::kVariable, s.customenab},
      {"name", "name", Kind::kEntry, s.name},
      {"serial", "serial code", Kind::kEntry, s.serial_number},
      {"address", "custom address", Kind::kVariable, s.add_text},
      {"port", "custom port", Kind::kVariable, s.port_text},
  };
}

std::optional<Json> DraftPages::RecordAt(const DraftController& ctl) const {
  // A copy: the poll may swap the list for a newer one at any time.
  const ControllerStore::Ptr list = host_.snap().Jcmd11Full.get();
  // Negative numbers are tested before the cast, which would turn them into huge indexes. The
  // group's slot holds an index into records, not the record, so that is checked as well.
  if (!list || ctl.group < 0 || static_cast<std::size_t>(ctl.group) >= kPortGroups)
    return std::nullopt;
  const auto& group = list->groups[static_cast<std::size_t>(ctl.group)];
  if (ctl.slot < 0 || static_cast<std::size_t>(ctl.slot) >= group.size()) return std::nullopt;
  const std::size_t index = group[static_cast<std::size_t>(ctl.slot)];
  if (index >= list->records.size()) return std::nullopt;
  return list->records[index];
}

// On false the two outputs are left as they were.
bool DraftPages::ReportedAt(const DraftController& ctl, std::string* serial,
                            std::string* name) const {
  const std::optional<Json> record = RecordAt(ctl);
  if (!record) return false;
  *serial = ShownText(*record, "serial_number");
  *name = ShownText(*record, "unit_name");
  return true;
}

std::vector<DraftController> DraftPages::CaptureControllers() {
  std::vector<DraftController> out;
  int position = 0;
  for (std::size_t g = 0; g < kPortGroups; ++g) {
    const auto& sets = p3_.statusdev(g);
    for (std::size_t d = 0; d < sets.size(); ++d) {
      ++position;
      DraftController ctl;
      ctl.group = static_cast<int>(g);
      ctl.slot = static_cast<int>(d);
      // The set's own position is used when it has one; otherwise the running count is. With two
      // sets in the first group, the first set of the second group is 3. Sets skipped below still
      // count, so the numbers after them do not shift.
      ctl.position = sets[d]->position > 0 ? sets[d]->position : position;
      // A place the list no longer has is no controller to keep edits for.
      if (!ReportedAt(ctl, &ctl.serial, &ctl.name)) continue;
      const std::string label =
          ControllerLabel(static_cast<std::size_t>(ctl.position - 1), ctl.name) + ": ";
      for (const Widget& w : ControllerWidgetsOf(*sets[d]))
        ctl.fields.push_back({w.key, label + w.label, Read(w), ""});
      out.push_back(std::move(ctl));
    }
  }
  return out;
}

// Counts every set, even one CaptureControllers skips for lack of a record. The keeper's baselines
// then stay fewer than this count, and it captures again at each sync until the record is there.
std::size_t DraftPages::ControllerCount() const {
  std::size_t n = 0;
  for (std::size_t g = 0; g < kPortGroups; ++g) n += p3_.statusdev(g).size();
  return n;
}

bool DraftPages::ApplyController(const DraftController& ctl, std::vector<std::string>* refused) {
  // A negative group becomes a huge number here and fails the range check.
  const auto g = static_cast<std::size_t>(ctl.group);
  if (g >= kPortGroups) return false;
  const auto& sets = p3_.statusdev(g);
  if (ctl.slot < 0 || static_cast<std::size_t>(ctl.slot) >= sets.size()) return false;
  const std::optional<Json> record = RecordAt(ctl);
  // The last test before anything is written: edits go only to the controller they were made for.
  // From here the result is true even if every field is refused, and `refused` tells which.
  if (!record || ShownText(*record, "serial_number") != ctl.serial) return false;
  for (const DraftField& f : ctl.fields) {
    if (const auto why = ControllerFieldRefusal(f.key, f.value, *record))
      refused->push_back(NotPutBackText(kControllersPage, f, *why));
  }
  for (const Widget& w : ControllerWidgetsOf(*sets[static_cast<std::size_t>(ctl.slot)])) {
    for (const DraftField& f : ctl.fields)
      if (f.key == w.key && !ControllerFieldRefusal(f.key, f.value, *record)) Write(w, f.value);
  }
  // The layout follows the emulation and custom boxes only when redrawn.
  p3_.UpdateView();
  return true;
}

// Only the check-box keys are translated: "1" under "custom" reads as on, while under "port" it
// stays 1. A value outside the known ones is shown as it is.
std::string DraftPages::Shown(const std::string& key, const std::string& value) {
  for (const char* check : kCheckKeys) {
    if (key == check) {
      if (key == "emulation") {
        if (value == "0") return "emulated, off";
        if (value == "1") return "emulated, on";
        if (value == "2") return "real controller";
      }
      if (value == "1") return "on";
      if (value == "0") return "off";
    }
  }
  return value.empty() ? "(empty)" : value;
}

}  // namespace nivar
