// Stub until the plant page lands.
#include "pages/page1.h"

#include "app/app.h"
#include "pages/widgets.h"

namespace nivar {
struct Page1::State {};
Page1::Page1(App& app)
    : Page(app, app.frame + ".p1", colwidth / 2, colwidth / 2),
      timer_(std::make_unique<tk::PageTimer>(app.ui, std::chrono::seconds(1), [this] { foo(); })),
      state_(std::make_unique<State>()) {}
Page1::~Page1() { timer_->Shutdown(); }
int Page1::show() { app_.SetPrev(true); Place(); return 1; }
bool Page1::hide(Direction) { Withdraw(); timer_->Stop(); return true; }
void Page1::SaveConfig() {}
void Page1::Erase() {}
void Page1::ReadFileConf() {}
void Page1::SaveFileConf() {}
void Page1::askfile() {}
void Page1::hidewin() {}
void Page1::foo() {}
}  // namespace nivar
