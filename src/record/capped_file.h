#pragma once
/// Reading a file that anyone may have put under the name we expect (a
/// backup the installer picked, a draft, a logins file): only a regular
/// file, never more than a cap, and never a wait on a FIFO or a device.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "record/open_folder.h"

namespace nivar {

enum class CappedRead { kOk, kMissing, kFailed };

/// The file open for reading, as the system names it: a file descriptor on
/// Linux, a HANDLE on Windows.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

/// Refuses the open file before anything is read: returns why (for
/// example that its permissions are too open), or empty to read it.
using FileCheck = std::function<std::string(NativeFile)>;

/// Reads `file` into `bytes` when it is a regular file of at most
/// `max_bytes` that `check` (when given) accepts. kMissing when there is no
/// such file; kFailed with why in `err`, in a few words ("it is not a file",
/// "it is larger than 16 MiB", the system's reason). `no_follow` refuses a
/// symbolic link (on Windows any reparse point: a link or a junction) in
/// the last place of the path, with "it is a symbolic link".
CappedRead ReadCappedFile(const std::filesystem::path& file, std::size_t max_bytes,
                          std::string* bytes, std::string* err, bool no_follow = false,
                          const FileCheck& check = {});

/// As ReadCappedFile with `no_follow`, for the entry `name` of `folder`: a
/// file in a folder that was checked once and is not looked up by its path
/// again. A symbolic link is kFailed with "it is a symbolic link".
CappedRead ReadCappedFileAt(const OpenFolder& folder, const std::string& name,
                            std::size_t max_bytes, std::string* bytes, std::string* err);

/// "it is larger than 16 MiB" (or "... 64 KB"): the words for a cap.
std::string TooLargeText(std::size_t max_bytes);

}  // namespace nivar
