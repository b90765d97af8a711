#include "pages/profile_load.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "pages/host.h"
#include "pages/widgets.h"
#include "profile/chunked_transfer.h"
#include "protocol/fatal.h"
#include "tk/ui.h"

namespace nivar {

namespace {

constexpr int kProgressTop = 120;

std::string N(long long v) { return std::to_string(v); }

}  // namespace

ProfileLoad::ProfileLoad(PageHost& host, std::string page)
    : host_(host), ui_(host.ui()), page_(std::move(page)) {}

std::string ProfileLoad::AskWorkbook() {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  const std::string filetypes =
      ui_.MakeList({ui_.MakeList({"xlsx config files", "*.xlsx"}),
                    ui_.MakeList({"OpenDocument config files", "*.ods"})});
  return ui_.Call(
      {"tk_getOpenFile", "-title", "Select file", "-initialdir", cwd, "-filetypes", filetypes});
}

void ProfileLoad::Upload(int position) {
  LoadMyProfile compiler(
      LoadMyProfile::Dialogs{[this] { return AskWorkbook(); },
                             [this](const std::string& text) { ShowWarning(ui_, "", text); }});
  std::optional<CompiledTable> profile;
  try {
    profile = compiler.Load();
  } catch (const std::exception& e) {
    host_.Console(std::string("profile: ") + e.what());
  }
  bool ok = LoadProfileSep(position, profile, kDestProfile);
  if (ok) {
    std::optional<CompiledTable> language;
    try {
      language = compiler.LoadLanguage();
    } catch (const std::exception& e) {
      host_.Console(std::string("language: ") + e.what());
    }
    ok = LoadProfileSep(position, language, kDestLanguage);
  }
  if (ok) {
    ProgressOutcome("Profile and language tables sent");
    ShowInfo(ui_, "", "Done!");
  }
}

bool ProfileLoad::LoadProfileSep(int position, const std::optional<CompiledTable>& compiled,
                                 std::string_view dest) {
  if (!compiled || compiled->table.empty()) return false;
  const std::size_t total = compiled->table.size();
  const std::size_t chunks = ChunkCount(total);
  std::size_t chunk = 0;
  std::exception_ptr link_failure;
  const SendFunction send = [&](std::string_view message) -> std::string {
    ++chunk;
    ShowProgress(dest, chunk, chunks, (chunk - 1) * kMaxSection, total);
    try {
      return host_.WriteCmd(message);
    } catch (const FatalError&) {
      link_failure = std::current_exception();
      throw;
    } catch (...) {
      if (host_.closing()) link_failure = std::current_exception();
      throw;
    }
  };
  std::string err;
  const bool ok = ::nivar::LoadProfileSep(position, compiled, dest, send, &err);
  // The link ended the application: it has said why, and nothing here may
  // turn that into an upload message.
  if (link_failure) std::rethrow_exception(link_failure);
  if (ok) {
    ShowProgress(dest, chunks, chunks, total, total);
    return true;
  }
  if (!err.empty()) {
    ProgressOutcome(std::string(dest) + " table stopped at chunk " +
                    N(static_cast<long long>(chunk)) + " of " + N(static_cast<long long>(chunks)));
    ShowError(ui_, "Error", err);
  }
  return false;
}

void ProfileLoad::ShowProgress(std::string_view dest, std::size_t chunk, std::size_t chunks,
                               std::size_t sent_bytes, std::size_t total_bytes) {
  const std::string box = progress();
  if (ui_.Call({"winfo", "exists", box}) != "1") {
    ui_.Call({"frame", box, "-background", "white", "-relief", "solid", "-borderwidth", "1"});
    ui_.Call({"label", progress_table(), "-background", "white", "-font", "Helvetica 10"});
    ui_.Call({"label", progress_chunk(), "-background", "white", "-font", "Helvetica 10"});
    ui_.Call({"pack", progress_table(), progress_chunk(), "-padx", "8", "-pady", "2"});
  }
  ui_.Call({"place", box, "-in", page_, "-relx", "0.5", "-y", N(kProgressTop), "-anchor", "n"});
  ui_.Call({"raise", box});
  ui_.Call({progress_table(), "configure", "-text", "Uploading " + std::string(dest) + " table"});
  ui_.Call({progress_chunk(), "configure", "-text",
            "chunk " + N(static_cast<long long>(chunk)) + " of " +
                N(static_cast<long long>(chunks)) + ", " + N(static_cast<long long>(sent_bytes)) +
                " of " + N(static_cast<long long>(total_bytes)) + " bytes sent"});
  // The load holds the UI thread: repaint now, without taking any input.
  ui_.UpdateIdleTasks();
}

void ProfileLoad::ProgressOutcome(const std::string& text) {
  if (ui_.Call({"winfo", "exists", progress()}) != "1") return;
  ui_.Call({progress_chunk(), "configure", "-text", text});
  ui_.UpdateIdleTasks();
}

void ProfileLoad::HideProgress() {
  // Failing only means the box is already gone.
  ui_.TryCall({"destroy", progress()}, nullptr, nullptr);
}

}  // namespace nivar
