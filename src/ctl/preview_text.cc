/*
 * Flattens a preview or a read-back into one string per line and leaves the printing to the
 * caller. Both functions walk the lists they are given in a fixed order, and an empty list adds no
 * line. Field changes and read-back differences share one wording, with the page in front when
 * there is one.
 */
#include "ctl/preview_text.h"

#include "protocol/wire.h"

namespace nivar::ctl {

namespace {

// An empty value gets a visible word, so that neither side of the arrow is blank: "(empty) ->
// UTC".
std::string Shown(const std::string& value) { return value.empty() ? "(empty)" : value; }

std::string ChangeText(const FieldChange& c) {
  return (c.page.empty() ? "" : c.page + ": ") + c.field + ": " + Shown(c.before) + " -> " +
         Shown(c.after);
}

}  // namespace

std::vector<std::string> PreviewText(const Preview& preview) {
  std::vector<std::string> out;
  if (preview.nothing_changed()) out.push_back("Nothing changes.");
  if (preview.address_change_on_network)
    out.push_back(
        "warning: the gateway's IP address changes: it will be lost at the address used "
        "now, and what is written cannot be read back.");
  for (const std::string& w : preview.warnings) out.push_back("warning: " + w);
  for (const std::string& r : preview.refusals) out.push_back("cannot be written whole: " + r);
  for (const FieldChange& c : preview.fields) out.push_back("change: " + ChangeText(c));
  // Controllers without changes get no line of their own and are only counted: with five
  // controllers, two of them unchanged, the summary below reads "controllers: 3 of 5 change".
  std::size_t unchanged = 0;
  for (const ControllerPreview& c : preview.controllers) {
    if (c.changes.empty()) ++unchanged;
    for (const FieldChange& change : c.changes)
      out.push_back("change: Controllers: " + change.field + ": " + Shown(change.before) + " -> " +
                    Shown(change.after));
  }
  if (!preview.controllers.empty())
    out.push_back("controllers: " + std::to_string(preview.controllers.size() - unchanged) +
                  " of " + std::to_string(preview.controllers.size()) + " change");
  for (const std::string& s : preview.sends) out.push_back("send: " + s);
  return out;
}

std::vector<std::string> ReadBackText(const ReadBackResult& result) {
  std::vector<std::string> out;
  if (result.as_written())
    out.push_back("Read back: everything the gateway reports is as written.");
  for (const FieldChange& d : result.differences)
    out.push_back("read back other than written: " + ChangeText(d));
  // Notes and pending items are listed even when the line above says all is as written.
  for (const std::string& n : result.notes) out.push_back("not compared: " + n);
  for (const std::string& p : result.pending) out.push_back("at the restart: " + p);
  return out;
}

}  // namespace nivar::ctl
