// Stub until the date and time page lands.
#include "pages/page2.h"

#include "app/app.h"
#include "pages/widgets.h"

namespace nivar {
struct Page2::State {};
Page2::Page2(App& app)
    : Page(app, app.frame + ".p2", colwidth / 2, colwidth / 2),
      timer_(std::make_unique<tk::PageTimer>(app.ui, std::chrono::seconds(1), [this] { foo(); })),
      state_(std::make_unique<State>()) {}
Page2::~Page2() { timer_->Shutdown(); }
int Page2::show() { Place(); return 2; }
void Page2::hide() { Withdraw(); timer_->Stop(); }
void Page2::configure() {}
void Page2::foo() {}
std::string TimeZoneLabel(long long) { return ""; }
}  // namespace nivar
