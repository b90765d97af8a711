/*
 * Creates a wizard page's frame, moves it in and out of the shared grid slot, and records the
 * commands and traces made through it so that the destructor can undo them. Construction ends
 * withdrawn, so a page appears only once Place runs.
 */
#include "pages/page.h"

#include <utility>

#include "pages/styles.h"

namespace nivar {

Page::Page(PageHost& host, std::string path, int col0, int col1)
    : host_(host), ui_(host.ui()), path_(std::move(path)) {
  ui_.Call({"ttk::frame", path_});
  ui_.Call({"grid", "columnconfigure", path_, "0", "-minsize", std::to_string(col0)});
  ui_.Call({"grid", "columnconfigure", path_, "1", "-minsize", std::to_string(col1)});
  // At the slot's top: the slot may be taller than the page when another
  // page filled the window's height just before.
  Grid(ui_, path_, {"-row", "1", "-column", "0", "-sticky", "n"});
  Withdraw();
}

Page::~Page() {
  for (tk::Ui::TraceId id : traces_) ui_.Untrace(id);
  for (const std::string& name : commands_) ui_.DeleteCommand(name);
  // The window may be closed already, and the frame with it.
  ui_.TryCall({"destroy", path_}, nullptr, nullptr);
}

// Tk itself keeps the state: the manager is "grid" while the frame is placed and empty after
// Withdraw.
bool Page::shown() const { return ui_.Call({"winfo", "manager", path_}) == "grid"; }

void Page::Place() { ui_.Call({"grid", path_}); }

// "grid remove" remembers the row, column and sticky options, which "grid forget" would drop;
// Place relies on this when it names no options.
void Page::Withdraw() { ui_.Call({"grid", "remove", path_}); }

void Page::Heading(const std::string& text, std::optional<int> width) {
  Words title{"ttk::label", W("title"), "-text", text, "-style", kTitleStyle};
  if (width) title.insert(title.end(), {"-width", std::to_string(*width)});
  ui_.Call(title);
  Grid(ui_, W("title"), {"-row", "0", "-column", "0", "-columnspan", "2"});
  // Takes the name "sep1", so a page's further separators need other names.
  Separator("sep1", 1);
}

void Page::Separator(const std::string& name, int row) {
  ui_.Call({"ttk::separator", W(name), "-orient", "horizontal"});
  Grid(ui_, W(name),
       {"-row", std::to_string(row), "-column", "0", "-columnspan", "2", "-sticky", "ew"});
}

// The words Tcl passes to the command are dropped, so `fn` cannot see binding arguments.
std::string Page::Command(std::function<void()> fn) {
  std::string name = ui_.NewCommand([fn = std::move(fn)](const Words&) { fn(); });
  commands_.push_back(name);
  return name;
}

void Page::Trace(const std::string& var, tk::Ui::TraceFn fn) {
  traces_.push_back(ui_.TraceWrite(var, std::move(fn)));
}

bool Page::Post(std::function<void()> work) { return ui_.Post(lifetime_, std::move(work)); }

}  // namespace nivar
