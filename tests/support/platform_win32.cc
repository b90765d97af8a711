/*
 * Gives Windows counterparts of the POSIX fixtures: links fall back to junctions, and mode bits
 * are translated to and from access lists. What depends on the system or on wine is found by
 * trying it once in a temporary folder, then remembered for the process. Programs are started from
 * a single quoted command line with an inheritable pipe as their output. The parent must close its
 * own writing end after the start, or reading would never come to an end.
 */
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <winioctl.h>

#include <cstring>
#include <random>

#include "protocol/path_text.h"
#include "protocol/wide_text.h"
#include "record/win32_files.h"
#include "support/platform.h"

namespace nivar::testing {

namespace fs = std::filesystem;

fs::path MakeTempFolder(const std::string& prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  std::random_device seed;
  std::mt19937 gen(seed());
  // CreateDirectoryW both tests and takes the name, so two programs cannot get the same folder.
  // Only a name already in use is worth another try; any other error would come back.
  for (int tries = 0; tries < 100; ++tries) {
    const fs::path name = base / PathOf(prefix + std::to_string(gen()));
    if (CreateDirectoryW(name.c_str(), nullptr)) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

namespace {

// The mount-point (junction) form of a reparse point's data, as the
// driver kit declares it; a user program has to spell it out.
struct MountPointData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  // Only the start of the text: the buffer is allocated longer, to hold both names one after the
  // other.
  wchar_t paths[1];
};

// Makes an empty folder, then turns it into a junction by writing the reparse data on it; if that
// write fails, the folder is removed again.
bool MakeJunction(const fs::path& target, const fs::path& at) {
  if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
  // Backup semantics are what let CreateFileW open a folder at all.
  win32::Handle h(CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
  const std::size_t chars = substitute.size() + 1 + 1;  // both names, each ended
  // For C:\t the substitute has 8 characters, so chars is 10 and the buffer 16 + 20 = 36 bytes.
  // The zero fill also supplies the empty print name's terminator.
  std::vector<unsigned char> buffer(offsetof(MountPointData, paths) + chars * sizeof(wchar_t));
  auto* data = reinterpret_cast<MountPointData*>(buffer.data());
  data->tag = IO_REPARSE_TAG_MOUNT_POINT;
  // Leaves out the first 8 bytes (tag, length and reserved); 36 bytes give 28.
  data->data_length = static_cast<WORD>(buffer.size() - 8);
  data->substitute_offset = 0;
  data->substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  // Lengths leave out the terminator but offsets must step over it: with 8 characters,
  // substitute_length is 16 and print_offset 18.
  data->print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  data->print_length = 0;
  std::memcpy(data->paths, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const bool ok =
      DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  // Opened without sharing, the handle would keep RemoveDirectoryW from deleting the folder.
  h.Close();
  if (!ok) RemoveDirectoryW(at.c_str());
  return ok;
}

}  // namespace

namespace {

// Whether `at` is a reparse point: wine's CreateSymbolicLinkW reports
// success and makes nothing.
bool IsLink(const fs::path& at) {
  // Reads the attributes of the link itself, not of its target.
  const DWORD attributes = GetFileAttributesW(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeSymbolicLink(const fs::path& target, const fs::path& at, bool folder) {
  // The first flag lets developer mode make links without elevation; Windows also has to be told
  // when the target is a folder.
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  return CreateSymbolicLinkW(at.c_str(), target.c_str(), flags) && IsLink(at);
}

// Whether a link to a file or folder of a new temporary folder can be made.
bool CanLink(bool folder) {
  const fs::path probe = MakeTempFolder("nivar-link-probe-");
  if (probe.empty()) return false;
  const fs::path target = probe / L"target";
  bool made = false;
  if (folder) {
    made = CreateDirectoryW(target.c_str(), nullptr) != 0;
  } else {
    // The handle closes at the end of this block, before the link is made and the probe folder
    // removed.
    win32::Handle file(
        CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    made = static_cast<bool>(file);
  }
  const bool linked = made && MakeLink(target, probe / L"link");
  std::error_code ec;
  fs::remove_all(probe, ec);
  return linked;
}

}  // namespace

bool MakeLink(const fs::path& target, const fs::path& at) {
  std::error_code ec;
  // A missing target counts as a file, so it gets no junction.
  const bool folder = fs::is_directory(target, ec);
  if (MakeSymbolicLink(target, at, folder)) return true;
  return folder && MakeJunction(target, at) && IsLink(at);
}

bool CanLinkFiles() {
  // Tried on the first call only; later calls reuse the result.
  static const bool can = CanLink(false);
  return can;
}

bool CanLinkFolders() {
  static const bool can = CanLink(true);
  return can;
}

bool MakeFifo(const fs::path&) { return false; }

bool CanMakeFifo() { return false; }

namespace {

// True when the access list is protected from inheritance and its plain allow entries all name the
// current user. Anything that cannot be read counts as not private.
bool OwnerOnly(const fs::path& p) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // A null list means full access for everyone, so it must fail here.
  bool only = dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision) &&
              (control & SE_DACL_PROTECTED);
  PSID me = nullptr;
  const std::wstring my_sid = win32::CurrentUserSid();
  only = only && ConvertStringSidToSidW(my_sid.c_str(), &me);
  for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    // Entries of other types, such as denials, are passed over.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    only = EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(raw)->SidStart, me) != 0;
  }
  if (me) LocalFree(me);
  // `dacl` points into the descriptor, so this frees both, and only after the loop.
  LocalFree(descriptor);
  return only;
}

}  // namespace

std::string ErrorWords(FileError error) {
  switch (error) {
    case FileError::kNoFolder:
    case FileError::kParentIsAFile:
      return win32::ErrorText(ERROR_PATH_NOT_FOUND);
    case FileError::kNameTooLong:
      return win32::ErrorText(ERROR_FILENAME_EXCED_RANGE);
    case FileError::kTargetIsAFolder:
      return win32::ErrorText(ERROR_ACCESS_DENIED);
  }
  return "";
}

bool KeepsPrivacy() {
  static const bool keeps = [] {
    const fs::path probe = MakeTempFolder("nivar-privacy-probe-");
    if (probe.empty()) return false;
    // Sets privacy and reads it back, since a successful call alone does not show that the list
    // was kept.
    const bool kept = SetMode(probe, 0700) && OwnerOnly(probe);
    std::error_code ec;
    fs::remove_all(probe, ec);
    return kept;
  }();
  return keeps;
}

unsigned Mode(const fs::path& p) {
  std::error_code ec;
  const bool folder = fs::is_directory(p, ec);
  if (OwnerOnly(p)) return folder ? 0700u : 0600u;
  return folder ? 0777u : 0666u;
}

// Only the group and other bits matter beyond the user's full access: 0700 & 077 is 0 and adds no
// entry, while 0644 & 077 is 044 and lets Users read.
bool SetMode(const fs::path& p, unsigned mode) {
  const std::wstring me = win32::CurrentUserSid();
  // The Users group (BU) may read when group or others may.
  const std::wstring sddl =
      L"D:P(A;OICI;FA;;;" + me + L")" + ((mode & 077) != 0 ? L"(A;OICI;FR;;;BU)" : L"");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (me.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                        sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // A copy, because the call takes a writable name.
  std::wstring name = p.native();
  const bool ok =
      SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return ok;
}

namespace {

// Owns the process and thread handles and the pipe's reading end.
class WindowsChild : public Child {
 public:
  WindowsChild(PROCESS_INFORMATION info, HANDLE out) : info_(info), out_(out) {}
  ~WindowsChild() override {
    Kill();
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  std::optional<std::string> ReadLine() override {
    std::string line;
    char c;
    DWORD n = 0;
    // One byte at a time, so nothing past the line break is consumed. The read fails once the
    // child's writing end is gone, and an unfinished line is dropped.
    while (ReadFile(out_.get(), &c, 1, &n, nullptr) && n == 1) {
      if (c == '\n') return line;
      if (c != '\r') line += c;
    }
    return std::nullopt;
  }
  void Kill() override {
    if (done_) return;
    TerminateProcess(info_.hProcess, 9);
    // TerminateProcess only starts the ending; the wait makes sure the child is gone before the
    // test looks at its files.
    WaitForSingleObject(info_.hProcess, INFINITE);
    done_ = true;
  }

 private:
  PROCESS_INFORMATION info_;
  win32::Handle out_;
  bool done_ = false;
};

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, so one backslash and a quote become three and a quote. Before other characters they
    // stay as they are.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Doubled so that a trailing backslash, as in C:\dir\, does not escape the closing quote.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; wide && i < count; ++i) out.push_back(Utf8Of(wide[i]));
  // CommandLineToArgvW returns one block, so a single LocalFree releases the array and its
  // strings.
  LocalFree(wide);
  return out;
}

std::unique_ptr<Child> StartChild(const fs::path& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return nullptr;
  // Both ends were created inheritable; the child should get only the writing one.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = Quoted(program.native());
  for (const std::string& a : args) command += L" " + Quoted(PathOf(a).native());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer, which CreateProcessW may alter.
  const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  // With this copy left open, ReadLine would wait forever after the child's end.
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    return nullptr;
  }
  return std::make_unique<WindowsChild>(info, read);
}

ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& args) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  // From here the reading end is closed on every return.
  win32::Handle out(read);
  std::wstring command = Quoted(program.native());
  for (const std::string& a : args) command += L" " + Quoted(WideOf(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  // The same pipe as standard output, so both arrive in the order they were written.
  startup.hStdError = write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info{};
  const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  CloseHandle(write);
  if (!started) return run;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(out.get(), buf, sizeof buf, &n, nullptr) && n > 0) run.output.append(buf, n);
  // Waits only after the output is drained; a child blocked on a full pipe would never end.
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(info.hProcess, &code)) run.exit_code = static_cast<int>(code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return run;
}

}  // namespace nivar::testing
