// Stub until the Modbus page lands.
#include "pages/page5.h"

#include "app/app.h"
#include "pages/widgets.h"

namespace nivar {
struct Page5::State {};
Page5::Page5(App& app)
    : Page(app, app.frame + ".p5", colwidth / 2, colwidth / 2), state_(std::make_unique<State>()) {}
Page5::~Page5() = default;
int Page5::show() { app_.SetNext(true); Place(); return 5; }
bool Page5::hide() { Withdraw(); return true; }
std::string Page5::configure() { return ""; }
int Page5::present() const { return 0; }
}  // namespace nivar
