#pragma once
/// Page 6, the apply page: one button, "Configure", that writes back what the
/// installer set on the earlier pages (every controller, the Modbus, clock
/// and network settings) and then restarts the gateway.

#include <string>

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
  /// Merges the controllers page's widgets into the records of the
  /// controller list and stores the merged list.
  void Merge();
  /// Sends `message` and reads "response": false (the sequence ends) when
  /// the reply cannot be read, or when it is -1 after `warning` was shown.
  bool Send(const std::string& message, const char* warning);

  Page2& p2_;
  Page3& p3_;
  Page4& p4_;
  Page5& p5_;
};

}  // namespace nivar
