#include "app/screen_scaling.h"

namespace nivar {

// Tk reads the X screen's size in pixels and millimetres; nothing to add.
void MatchScalingToMonitor(tk::Ui&, const std::string&) {}

}  // namespace nivar
