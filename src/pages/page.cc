#include "pages/page.h"

#include "app/app.h"
#include "pages/widgets.h"

namespace nivar {

Page::Page(App& app, std::string path, int col0, int col1)
    : app_(app), ui_(app.ui), path_(std::move(path)) {
  ui_.Call({"ttk::frame", path_});
  ui_.Call({"grid", "columnconfigure", path_, "0", "-minsize", std::to_string(col0)});
  ui_.Call({"grid", "columnconfigure", path_, "1", "-minsize", std::to_string(col1)});
  Grid(ui_, path_, {"-row", "1", "-column", "0"});
  Withdraw();
}

bool Page::shown() const { return ui_.Call({"winfo", "manager", path_}) == "grid"; }

void Page::Place() { ui_.Call({"grid", path_}); }

void Page::Withdraw() { ui_.Call({"grid", "remove", path_}); }

}  // namespace nivar
