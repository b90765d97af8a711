#pragma once
/// What the apply page's windows say: the preview of a write and the
/// read-back's result, as lines for a TextWindow. Kept apart from the
/// widgets so that the wording can be read and checked on its own.

#include <string>
#include <vector>

#include "apply/preview.h"
#include "apply/readback.h"
#include "pages/text_window.h"

namespace nivar {

inline constexpr const char* kNothingChanged = "Nothing has changed.";
inline constexpr const char* kAllAsWritten = "Everything the gateway reports is as written.";

/// The preview, page by page: the fields that change (old -> new), the
/// controllers that change and those that do not, the warnings, the
/// address change on the network way in red, and what will be sent.
std::vector<TextWindow::Line> PreviewLines(const Preview& preview);

/// The read-back: "Everything the gateway reports is as written." or each
/// difference (written -> read) page by page, and what could not be
/// compared.
std::vector<TextWindow::Line> ReadBackLines(const ReadBackResult& result);

/// `changes` under a heading per page, pages in the order they first come,
/// each line "field: before -> after".
void ChangesByPage(const std::vector<FieldChange>& changes, std::vector<TextWindow::Line>& out);

}  // namespace nivar
