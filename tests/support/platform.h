#pragma once
// The few fixtures each system makes its own way: a fresh temporary folder,
// a symbolic link, a FIFO, a file's privacy as mode bits, and a child
// program to stop in the middle of its work. platform_posix.cc,
// platform_win32.cc.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nivar::testing {

/// A new, empty folder under the system's temporary folder, its name
/// beginning with `prefix`; empty when none could be made.
std::filesystem::path MakeTempFolder(const std::string& prefix);

/// Makes `at` a symbolic link to `target` (a file or a folder). On Windows
/// a symbolic link where the system lets this user make one (developer
/// mode), else, for a folder, a junction: both are reparse points, which
/// the readers refuse alike. False when neither could be made, and when
/// the system said it made one but there is none (wine's symbolic links).
bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& at);
/// Whether MakeLink can make a link to a file here: not on Windows without
/// developer mode, nor under wine. A test that needs one is then skipped,
/// saying so.
bool CanLinkFiles();
/// Whether MakeLink can make a link to a folder here: a junction on
/// Windows, which wine does not make.
bool CanLinkFolders();

/// Makes `at` a FIFO. False on Windows, which has none in a folder; a test
/// of what the readers make of one is then skipped, saying so.
bool MakeFifo(const std::filesystem::path& at);
/// Whether MakeFifo can work here.
bool CanMakeFifo();

/// A failure of a file's making, and the words this system gives for it,
/// which the record library passes on: Linux's strerror, Windows' message
/// for the error it reports.
enum class FileError {
  kNoFolder,         // a folder on the way is missing: ENOENT, ERROR_PATH_NOT_FOUND
  kParentIsAFile,    // ENOTDIR, ERROR_PATH_NOT_FOUND
  kNameTooLong,      // ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE
  kTargetIsAFolder,  // a file put in place of a folder: EISDIR, ERROR_ACCESS_DENIED
};
std::string ErrorWords(FileError error);

/// Whether the system keeps a file's privacy as it was set: Linux's modes,
/// Windows' access lists. Not under wine, which keeps no access list (it
/// shows one made up from the Unix mode bits, never protected from
/// inheritance); checks of Mode() are then left out, saying so.
bool KeepsPrivacy();

/// The permission bits of `p`. On Windows, a file or folder whose access
/// list lets the user alone in (and inherits nothing) is 0600 or 0700, any
/// other 0666 or 0777: what the checks of privacy mean on Linux.
unsigned Mode(const std::filesystem::path& p);

/// Sets `p`'s permission bits (Windows: owner-only when `mode` gives group
/// and others nothing, else the Users group may read too). False on failure.
bool SetMode(const std::filesystem::path& p, unsigned mode);

/// A program started with its standard output read line by line, stopped
/// without warning when the test says (SIGKILL, TerminateProcess), as a
/// crash or a power cut stops the wizard.
class Child {
 public:
  virtual ~Child() = default;
  /// The next line the child wrote, without its line break; nullopt when
  /// it ended.
  virtual std::optional<std::string> ReadLine() = 0;
  /// Stops the child at once and waits until it is gone.
  virtual void Kill() = 0;
};

/// A program's arguments in UTF-8: `argv` as it is on Linux; on Windows
/// read again from the UTF-16 command line, since `argv` there is in the
/// ANSI code page and loses what it cannot spell ("Zoë" may turn to "Zo?").
std::vector<std::string> Utf8Arguments(int argc, char** argv);

/// Starts `program` with `args`; nullptr when it cannot be started.
std::unique_ptr<Child> StartChild(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

/// How a program run to its end went.
struct ProgramRun {
  int exit_code = -1;  // -1: it could not be started, or a signal ended it
  std::string output;  // its standard output and standard error, together
};

/// Runs `program` with `args` (no shell between: each is one argument) and
/// waits for its end.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace nivar::testing
