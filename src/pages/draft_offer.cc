/*
 * Turns the draft's time, its changes and the refusals into styled lines for the offer window, in
 * reading order, without touching any state.
 */
#include "pages/draft_offer.h"

#include <string_view>

#include "pages/apply_texts.h"
#include "record/utc_time.h"

namespace nivar {

namespace {

using Line = TextWindow::Line;
using Style = TextWindow::Style;

constexpr std::string_view kArrow = " \u2192 ";  // a right arrow, as the preview's

}  // namespace

std::vector<Line> DraftOfferLines(std::time_t saved, const std::vector<FieldChange>& changes,
                                  const std::vector<std::string>& not_put_back) {
  std::vector<Line> out;
  out.push_back({Style::kHeading, "Edits not yet written to this gateway"});
  out.push_back({Style::kText, "The wizard kept these edits at " + FormatUtc(saved, kUtcReadable) +
                                   "; the session ended before they were written."});
  out.push_back(
      {Style::kNote, "Each line: what the gateway reports now" + std::string(kArrow) +
                         "what the draft holds. Restore puts the draft into the pages; nothing is "
                         "written until you press Configure (or Save Config. on the plant page)."});
  // Appends to `out`, so it has to run between the introduction and the refusals.
  ChangesByPage(changes, out);
  // The heading appears only when something follows it. The changes may be empty instead, when the
  // whole draft was refused.
  if (!not_put_back.empty()) {
    out.push_back({Style::kHeading, "Not restored"});
    for (const std::string& s : not_put_back) out.push_back({Style::kFlag, s});
  }
  return out;
}

}  // namespace nivar
