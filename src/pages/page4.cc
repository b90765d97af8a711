// Stub until the IP address page lands.
#include "pages/page4.h"

#include "app/app.h"
#include "pages/widgets.h"

namespace nivar {
struct Page4::State {};
Page4::Page4(App& app)
    : Page(app, app.frame + ".p4", colwidth / 2, colwidth / 2), state_(std::make_unique<State>()) {}
Page4::~Page4() = default;
int Page4::show() { Place(); return 4; }
bool Page4::hide() { Withdraw(); return true; }
int Page4::dhcp() const { return 0; }
std::string Page4::ConfigureIP() { return ""; }
bool validate_ip(std::string_view) { return false; }
}  // namespace nivar
