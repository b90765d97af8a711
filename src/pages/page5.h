#pragma once
/// Page 5, "5. Modbus": the gateway's Modbus RTU and TCP settings, read when
/// the page is shown and checked when it is left. A gateway that never
/// answers command 36 has no Modbus page.

#include <memory>
#include <string>

#include "pages/page.h"

namespace nivar {

class Page5 : public Page {
 public:
  explicit Page5(App& app);
  ~Page5() override;

  /// Reads the settings (up to three attempts) and returns 5, or 0 when they
  /// could not be read and the page is not shown.
  int show();
  /// True when the entries are valid (invalid ones are marked).
  bool hide();
  /// Command 37 from the page's state, as its wire text.
  std::string configure();

  /// 1 once the gateway has answered command 36 in this run.
  int present() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nivar
