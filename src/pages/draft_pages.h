#pragma once
/// The fields of pages 1 to 5 that a draft keeps, read from and put back
/// into the pages' own widgets. A value goes back the way the installer's
/// typing would put it (a variable set runs the page's state rules, an entry
/// takes the text even while its page has it disabled), so that the page
/// shows it and Configure sends it as if typed.
///
/// The plant page's password is never read: a draft file is no place for a
/// secret, and the installer types it again.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "apply/field_rules.h"
#include "record/draft.h"

namespace nivar {

class PageHost;
class Page1;
class Page2;
class Page3;
class Page4;
class Page5;
struct ControllerWidgets;
namespace tk {
class Ui;
}

/// The pages' numbers, as the application numbers them.
inline constexpr int kPlantPageNumber = 1;
inline constexpr int kClockPageNumber = 2;
inline constexpr int kControllersPageNumber = 3;
inline constexpr int kAddressPageNumber = 4;
inline constexpr int kModbusPageNumber = 5;

class DraftPages {
 public:
  DraftPages(PageHost& host, Page1& p1, Page2& p2, Page3& p3, Page4& p4, Page5& p5);

  /// The page's heading in a draft ("Plant", "Date and time", ...).
  static std::string PageName(int page);
  /// The page whose heading is `name`, or 0.
  static int PageNumber(const std::string& name);

  /// Every kept field of page 1, 2, 4 or 5 as it stands ("gateway" empty).
  /// UI thread.
  std::vector<DraftField> Capture(int page);
  /// Puts `fields` into the page, in the page's own order (a mode before
  /// the entries it enables). Fields the page does not have, and values it
  /// would not take (FieldRefusal), are skipped: one NotPutBackText line
  /// each is returned.
  std::vector<std::string> Apply(int page, const std::vector<DraftField>& fields);
  /// What the pages' rules depend on, as the wizard knows it now.
  FieldContext Context() const;

  /// Every controller the controllers page has widgets for, with all its
  /// kept fields, placed and named by the controller list it last showed.
  std::vector<DraftController> CaptureControllers();
  /// How many controllers the controllers page has widgets for.
  std::size_t ControllerCount() const;
  /// Puts `ctl`'s fields into its widgets, but for values the page would not
  /// take (ControllerFieldRefusal), each named in `refused`. False, changing
  /// nothing, when the page has no widgets at its place yet or the gateway
  /// now reports another serial code there.
  bool ApplyController(const DraftController& ctl, std::vector<std::string>* refused);
  /// The record the gateway reports at `ctl`'s place now.
  std::optional<Json> RecordAt(const DraftController& ctl) const;
  /// The serial code and name the gateway reports at `ctl`'s place now;
  /// false when the list has no controller there.
  bool ReportedAt(const DraftController& ctl, std::string* serial, std::string* name) const;

  /// A field's value as the installer reads it in a sentence: a check box
  /// as "on"/"off", an empty value as "(empty)".
  static std::string Shown(const std::string& key, const std::string& value);
  /// The line that says a drafted value stays out of its page, and why:
  /// `Operation mode (Modbus) "Hack": not restored: the menu offers ...`.
  static std::string NotPutBackText(const std::string& page, const DraftField& field,
                                    const std::string& reason);

 private:
  struct Widget;
  std::vector<Widget> Widgets(int page);
  std::string Read(const Widget& w);
  void Write(const Widget& w, const std::string& value);
  std::vector<Widget> ControllerWidgetsOf(const ControllerWidgets& set);

  PageHost& host_;
  tk::Ui& ui_;
  Page1& p1_;
  Page2& p2_;
  Page3& p3_;
  Page4& p4_;
  Page5& p5_;
};

}  // namespace nivar
