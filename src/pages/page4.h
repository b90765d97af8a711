#pragma once
/// Page 4, "4. IP Address": static or dynamic addressing and the static
/// settings, checked when the page is left. The apply page sends them.

#include <memory>
#include <string>
#include <string_view>

#include "pages/page.h"
#include "protocol/ipv4.h"

namespace nivar {

class Page4 : public Page {
 public:
  explicit Page4(PageHost& host);
  ~Page4() override;

  /// Fills the page from the snapshot, returns 4.
  int show();
  /// True when the entries are valid (invalid ones are marked).
  bool hide();

  /// The mode selected when the page was last left: 0 Static, 1 Dynamic.
  int dhcp() const;

  /// Command 22 from the page's state, as its wire text.
  std::string ConfigureIP();

  // Widget paths and the mode's Tk variable, for tests.
  std::string mode_menu() const { return W("mode"); }
  const std::string& mode_var() const;
  std::string ip_entry() const { return W("ip"); }
  std::string netmask_entry() const { return W("netmask"); }
  std::string gateway_entry() const { return W("gateway"); }
  std::string dns1_entry() const { return W("dns1"); }
  std::string dns2_entry() const { return W("dns2"); }
  std::string dynamic_label() const { return W("dynamic"); }

 private:
  void Build();
  /// The mode layout: rebuilds rows 3 and below after every write of the mode.
  void Update(const std::string& mode);
  void PlaceStatic();
  void PlaceDynamic();

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nivar
