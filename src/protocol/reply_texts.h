#pragma once
/// Reply texts by command number (10, 19, 11, 21, 13, 26, 30, 36), as read:
/// what a backup keeps of a gateway, what a restore reads afresh and what the
/// simulator's desk plan answers with. Here, beside the wire form, so that
/// the libraries that only pass replies along need not see the backup folder.

#include <map>
#include <string>

namespace nivar {

using ReplyTexts = std::map<int, std::string>;

}  // namespace nivar
