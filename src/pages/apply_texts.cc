/*
 * Turns a write preview and a read-back result into styled lines for a text window. Both builders
 * append section by section in a fixed order, leave out most sections that have nothing to say,
 * and share ChangesByPage() for the field lists. Nothing here keeps state or touches a widget, so
 * the output depends on the argument alone.
 */
#include "pages/apply_texts.h"

#include <string_view>

#include "protocol/wire.h"

namespace nivar {

namespace {

using Line = TextWindow::Line;
using Style = TextWindow::Style;

constexpr std::string_view kArrow = " \u2192 ";  // a right arrow

// Makes an empty value visible: a field "name" going from nothing to "A" reads "name: (empty) →
// A".
std::string Shown(const std::string& value) { return value.empty() ? "(empty)" : value; }

std::string ChangeText(const FieldChange& c) {
  return c.field + ": " + Shown(c.before) + std::string(kArrow) + Shown(c.after);
}

}  // namespace

void ChangesByPage(const std::vector<FieldChange>& changes, std::vector<Line>& out) {
  // A first pass collects the distinct pages and a second prints each one's changes. Changes of
  // one page need not be adjacent: pages A, B, A give heading A with two lines, then B with one.
  std::vector<std::string> pages;
  for (const FieldChange& c : changes) {
    bool seen = false;
    for (const std::string& p : pages) seen = seen || p == c.page;
    if (!seen) pages.push_back(c.page);
  }
  for (const std::string& page : pages) {
    out.push_back({Style::kHeading, page});
    for (const FieldChange& c : changes)
      if (c.page == page) out.push_back({Style::kText, ChangeText(c)});
  }
}

std::vector<Line> PreviewLines(const Preview& preview) {
  std::vector<Line> out;
  if (preview.nothing_changed()) out.push_back({Style::kHeading, kNothingChanged});
  if (preview.address_change_on_network) {
    // Placed ahead of the warnings and the field list so that it is seen first.
    out.push_back({Style::kFlag,
                   "The gateway's IP address changes: the wizard will lose the gateway at the "
                   "address it uses now, and cannot read back what it wrote."});
  }
  if (!preview.warnings.empty()) {
    out.push_back({Style::kHeading, "Check before writing"});
    for (const std::string& w : preview.warnings) out.push_back({Style::kFlag, w});
  }
  ChangesByPage(preview.fields, out);

  if (!preview.controllers.empty()) {
    out.push_back({Style::kHeading, "Controllers"});
    // Controllers without changes are gathered into one note instead of taking a line each.
    std::string unchanged;
    std::size_t unchanged_count = 0;
    for (const ControllerPreview& c : preview.controllers) {
      if (c.changes.empty()) {
        unchanged += (unchanged.empty() ? "" : ", ") + (c.name.empty() ? "(no name)" : c.name);
        ++unchanged_count;
        continue;
      }
      // These lines go out directly, without the page headings that ChangesByPage() would add.
      for (const FieldChange& change : c.changes) out.push_back({Style::kText, ChangeText(change)});
    }
    // With 5 controllers of which 2 are unchanged, the note reads "3 of 5 controllers change."
    const std::size_t changed = preview.controllers.size() - unchanged_count;
    out.push_back({Style::kNote, std::to_string(changed) + " of " +
                                     std::to_string(preview.controllers.size()) +
                                     " controllers change."});
    if (unchanged_count > 0)
      out.push_back(
          {Style::kNote, "Unchanged (" + std::to_string(unchanged_count) + "): " + unchanged});
  }

  // This heading appears even when there is nothing to send.
  out.push_back({Style::kHeading, "What will be sent"});
  for (const std::string& s : preview.sends) out.push_back({Style::kText, s});
  return out;
}

std::vector<Line> ReadBackLines(const ReadBackResult& result) {
  std::vector<Line> out;
  if (result.as_written()) out.push_back({Style::kHeading, kAllAsWritten});
  if (!result.differences.empty()) {
    out.push_back({Style::kFlag, "The gateway reports " +
                                     std::to_string(result.differences.size()) +
                                     (result.differences.size() == 1 ? " field" : " fields") +
                                     " other than written (written \u2192 read):"});
    // In a read-back difference, before is the written value and after the one read.
    ChangesByPage(result.differences, out);
  }
  if (!result.notes.empty()) {
    out.push_back({Style::kHeading, "Not compared"});
    for (const std::string& n : result.notes) out.push_back({Style::kText, n});
  }
  if (!result.pending.empty()) {
    out.push_back({Style::kHeading, "At the restart"});
    for (const std::string& p : result.pending) out.push_back({Style::kText, p});
  }
  return out;
}

}  // namespace nivar
