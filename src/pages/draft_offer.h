#pragma once
/// What the wizard says when it finds the installer's draft for the gateway
/// it has just connected to: when the draft was kept, then page by page each
/// drafted field as the apply page's preview shows a change (what the
/// gateway reports now -> what the draft holds), then what is not put back
/// and why: the controllers whose edits cannot go back because another
/// controller has taken their place, and the values their page would not
/// take.

#include <ctime>
#include <string>
#include <vector>

#include "apply/gateway_state.h"
#include "pages/text_window.h"

namespace nivar {

inline constexpr const char* kDraftOfferTitle = "Unsaved edits";

/// `changes`: before is the gateway's value, after the draft's.
/// `not_put_back`: one sentence per controller or value that will not be
/// put back, with the reason.
std::vector<TextWindow::Line> DraftOfferLines(std::time_t saved,
                                              const std::vector<FieldChange>& changes,
                                              const std::vector<std::string>& not_put_back);

}  // namespace nivar
