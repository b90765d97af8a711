#pragma once
/// Page 4, "4. IP Address": static or dynamic addressing and the static
/// settings, checked when the page is left. The apply page sends them.

#include <memory>
#include <string>

#include "pages/page.h"

namespace nivar {

class Page4 : public Page {
 public:
  explicit Page4(App& app);
  ~Page4() override;

  /// Fills the page from the snapshot, returns 4.
  int show();
  /// True when the entries are valid (invalid ones are marked).
  bool hide();

  /// The mode selected when the page was last left: 0 Static, 1 Dynamic.
  int dhcp() const;

  /// Command 22 from the page's state, as its wire text.
  std::string ConfigureIP();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The dotted-quad IPv4 check.
bool validate_ip(std::string_view s);

}  // namespace nivar
