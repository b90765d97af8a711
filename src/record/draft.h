#pragma once
/// The installer's edits that have not been written to the gateway yet, kept
/// on disk so that a pulled cable, a crash or a power cut does not lose them.
/// One draft belongs to one gateway, named by its serial code and MAC address
/// as the backups name it, and holds, page by page, each field whose value
/// differs from what the page showed when it was filled from the gateway.
///
/// A draft file is outside input: it may be cut off by a crash on a file
/// system without atomic renames, edited by hand or copied from another PC.
/// ReadDraft checks its size, its JSON, its form and every count before any
/// of it reaches a page.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace nivar {

/// The largest draft file read (250 controllers with every field edited
/// take about 200 KB).
inline constexpr std::size_t kMaxDraftBytes = std::size_t{1} << 20;
/// The most fields one page, and the most controllers, a draft may hold.
inline constexpr std::size_t kMaxDraftFields = 64;
inline constexpr std::size_t kMaxDraftControllers = 1024;
/// The longest text of one value, key or caption.
inline constexpr std::size_t kMaxDraftText = 1024;

/// Which gateway a draft belongs to (Jcmd19 "plant_part_num", Jcmd21
/// "wlan_bssid").
struct DraftIdentity {
  std::string serial_code;
  std::string mac;

  /// A gateway that reports neither cannot be told from another: no draft.
  bool known() const { return !serial_code.empty() || !mac.empty(); }
  bool operator==(const DraftIdentity&) const = default;
};

/// One field of a page: `key` names its widget for putting the draft back, `label` is
/// its caption as the page shows it, `value` what the installer left in it,
/// `gateway` what the page showed from the gateway before the edit.
struct DraftField {
  std::string key;
  std::string label;
  std::string value;
  std::string gateway;

  bool operator==(const DraftField&) const = default;
};

struct DraftPage {
  std::string page;  // "Plant", "Date and time", "IP address", "Modbus"
  std::vector<DraftField> fields;

  bool operator==(const DraftPage&) const = default;
};

/// A controller's edits, placed by its port group and its place in the
/// group, and tied to the serial code the gateway reported for it there: a
/// draft never lands on another controller that has taken its place.
struct DraftController {
  int group = 0;       // 0 "Internal", 1-3 "Com 1".."Com 3", 4 the rest
  int slot = 0;        // its place in the group, from 0
  int position = 0;    // its number on the controllers page, from 1
  std::string serial;  // as the gateway reported it (not as edited)
  std::string name;    // as the gateway reported it, for the installer
  std::vector<DraftField> fields;

  bool operator==(const DraftController&) const = default;
};

struct Draft {
  DraftIdentity identity;
  std::time_t saved = 0;
  std::vector<DraftPage> pages;
  std::vector<DraftController> controllers;

  /// No field of any page or controller holds an edit.
  bool empty() const;
  bool operator==(const Draft&) const = default;
};

/// The file's text: pretty JSON, the identity and the time first.
std::string DraftJson(const Draft& draft);

/// Reads a draft file's text. false with the reason in plain words in `err`
/// ("it is cut off or is not JSON", "it was not written by this wizard")
/// when the text is too large, not JSON, not a draft of this form, or
/// breaks a cap.
bool ReadDraft(std::string_view text, Draft* out, std::string* err);

/// The file name of `identity`'s draft: "<serial>_<mac>.json", each part
/// made safe for a file name.
std::string DraftFileName(const DraftIdentity& identity);

}  // namespace nivar
