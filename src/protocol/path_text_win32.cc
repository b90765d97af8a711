#include "protocol/path_text.h"
#include "protocol/wide_text.h"

// The path's UTF-16 through the system's own UTF-8 conversion: the same as
// path(std::u8string) and path::u8string() for valid text, but text that is
// not (a name read from a file, say) is replaced, not thrown on.

namespace nivar {

std::filesystem::path PathOf(std::string_view utf8) { return std::filesystem::path(WideOf(utf8)); }

std::string TextOf(const std::filesystem::path& path) { return Utf8Of(path.native()); }

}  // namespace nivar
