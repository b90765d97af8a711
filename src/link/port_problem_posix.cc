/*
 * Turns a failed open of the port into text for the installer, from stat, the group database and a
 * walk of /proc. DescribePortProblem branches on the errno value: denied access looks up the
 * node's group, and a busy port asks FindPortHolders, which matches other processes' open
 * descriptors to the port by device identity, not by path. A lookup that fails yields an empty
 * result instead of an error, and the text then falls back to more general advice.
 */
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "link/port_problem.h"

namespace nivar {

namespace {

// What identifies the device a path names, so that /dev/ttyACM0 and a
// /dev/serial/by-id link to it are the same port.
struct DeviceId {
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
  bool is_char = false;
};

// stat follows links, so a /proc/<pid>/fd entry gives the identity of what the descriptor has
// open, not of the link.
std::optional<DeviceId> IdentifyDevice(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return DeviceId{st.st_dev, st.st_ino, st.st_rdev, S_ISCHR(st.st_mode)};
}

bool SameDevice(const DeviceId& a, const DeviceId& b) {
  // Two nodes for one port can differ in inode or file system but share the device number in
  // st_rdev. For anything else st_rdev does not tell files apart, so file system and inode decide.
  if (a.is_char && b.is_char) return a.rdev == b.rdev;
  return a.dev == b.dev && a.ino == b.ino;
}

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Gives an empty string when the file cannot be opened, for instance because the process has ended
// since.
std::string ReadComm(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/comm");
  std::string comm;
  std::getline(in, comm);
  return comm;
}

// The group that owns the device node, when it is a group an installer may
// join (not root's).
std::optional<std::string> DeviceGroup(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || st.st_gid == 0) return std::nullopt;
  std::array<char, 4096> buf{};
  group entry{};
  group* found = nullptr;
  // A group id with no entry returns 0 and leaves `found` null, so both are tested. The name
  // points into `buf`, which is why it is returned as a copy.
  if (getgrgid_r(st.st_gid, &entry, buf.data(), buf.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return std::string(found->gr_name);
}

constexpr std::string_view kPackageRule =
    "install the wizard's package, whose device rule gives the logged-in user access to the "
    "gateway's port";

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& device) {
  std::vector<PortHolder> holders;
  const auto target = IdentifyDevice(device);
  if (!target) return holders;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return holders;
  while (const dirent* p = ::readdir(proc)) {
    // Entries of /proc that are not numbers are not processes.
    if (!AllDigits(p->d_name) || self == p->d_name) continue;
    const std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;  // not ours to inspect, or already gone
    bool holds = false;
    while (const dirent* f = ::readdir(fds)) {
      // Skips "." and "..", which are no descriptors.
      if (!AllDigits(f->d_name)) continue;
      const auto id = IdentifyDevice(fd_dir + "/" + f->d_name);
      if (id && SameDevice(*id, *target)) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (holds) holders.push_back({std::atoi(p->d_name), ReadComm(p->d_name)});
  }
  ::closedir(proc);
  // readdir promises no order; sorting by pid keeps the message the same from one call to the
  // next.
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

PortProblem DescribePortProblem(const std::string& device, int error) {
  std::string text;
  if (error == EACCES || error == EPERM) {
    text = "You have no access to " + device + ", the gateway's port. ";
    if (const auto group = DeviceGroup(device)) {
      text += "It belongs to the group \"" + *group +
              "\": add your user to that group (sudo usermod -aG " + *group +
              " $USER), then log out and log in again; or " + std::string(kPackageRule) + ".";
    } else {
      text += "To fix this, " + std::string(kPackageRule) + ".";
    }
  } else if (error == EBUSY) {
    text = device + ", the gateway's port, is in use by another program";
    const auto holders = FindPortHolders(device);
    // An empty list does not mean the port is free: the holder may belong to another user, whose
    // fd directory this process cannot open. That is why the other text suggests a search with
    // sudo.
    if (!holders.empty()) {
      text += ": ";
      for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + holders[i].command + "\" (process " + std::to_string(holders[i].pid) + ")";
      }
      text += ". Close it first, then try again.";
    } else {
      text += ". Find it with: sudo fuser -v " + device + " ; close it first, then try again.";
    }
  } else {
    text = "Cannot open " + device + ", the gateway's port: " + std::strerror(error) + ".";
  }
  return {device, text};
}

}  // namespace nivar
