#pragma once
/// Page 6, the apply page: one button, "Configure", that writes back what the
/// installer set on the earlier pages (every controller, the Modbus, clock
/// and network settings) and then restarts the gateway.

#include <functional>
#include <string>
#include <vector>

#include "pages/page.h"

namespace nivar {

class Page2;
class Page3;
class Page4;
class Page5;

class Page6 : public Page {
 public:
  Page6(PageHost& host, Page2& p2, Page3& p3, Page4& p4, Page5& p5);

  /// Shows the page, disables Next, returns 6.
  int show();
  /// Hides the page; it can always be left.
  void hide();
  /// The apply sequence: the merge, command 12 for every controller, 37
  /// (Modbus page present), 14, 22, then 31 and "Application restart!" or
  /// "Done!". Stops at the first write the gateway refuses.
  void configure();

  // Paths, for tests.
  std::string configure_button() const { return W("configure"); }

 private:
  /// One write of the sequence. Its message is built when its turn comes,
  /// so the clock message carries the PC's time of sending.
  struct Step {
    std::function<std::string()> message;
    /// The warning shown when the gateway answers -1, which ends the
    /// sequence; nullptr: the reply is not read.
    const char* refused;
  };

  /// Merges the controllers page's widgets into the records of the
  /// controller list and stores the merged list.
  void Merge();
  /// The writes in their order: command 12 per controller, 37 (Modbus page
  /// present), 14, 22, and 31 (Modbus page present).
  std::vector<Step> Steps(bool modbus);
  /// Sends the step's message and, unless its reply is not read, reads
  /// "response": false (the sequence ends) when the reply cannot be read, or
  /// when it is -1 after the step's warning was shown.
  bool Send(const Step& step);

  Page2& p2_;
  Page3& p3_;
  Page4& p4_;
  Page5& p5_;
};

}  // namespace nivar
