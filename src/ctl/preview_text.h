#pragma once
/// The preview of a write and its read-back as plain lines for a terminal,
/// in the order the wizard's windows show them.

#include <string>
#include <vector>

#include "apply/preview.h"
#include "apply/readback.h"

namespace nivar::ctl {

/// Warnings first, then the fields that change page by page ("Date and
/// time: Time zone: UTC+01:00 -> UTC+02:00"), the controllers that change
/// and the count of those that do not, and what will be sent.
std::vector<std::string> PreviewText(const Preview& preview);

/// "Read back: as written", or each field read other than written, what
/// could not be compared and what waits for the restart.
std::vector<std::string> ReadBackText(const ReadBackResult& result);

}  // namespace nivar::ctl
