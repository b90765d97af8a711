#include "pages/profile_load.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "pages/aside_work.h"
#include "pages/host.h"
#include "pages/widgets.h"
#include "profile/chunked_transfer.h"
#include "protocol/fatal.h"
#include "protocol/path_text.h"
#include "tk/ui.h"

namespace nivar {

namespace {

constexpr int kProgressTop = 120;

std::string N(long long v) { return std::to_string(v); }

}  // namespace

/// One table's upload, shared by its thread and the UI thread: the thread
/// fills in how far it got, and the UI thread reads it once the thread's
/// work has ended (its `then` is posted after its last write).
struct ProfileLoad::Transfer {
  Transfer(int position, CompiledTable compiled, std::string_view dest)
      : position(position),
        compiled(std::move(compiled)),
        dest(dest),
        total(this->compiled.table.size()),
        chunks(ChunkCount(total)) {}

  const int position;
  const CompiledTable compiled;
  const std::string dest;
  const std::size_t total;
  const std::size_t chunks;
  std::size_t chunk = 0;  // the last chunk sent
  bool accepted = false;
  std::string err;
};

ProfileLoad::ProfileLoad(PageHost& host, std::string page)
    : host_(host),
      ui_(host.ui()),
      page_(std::move(page)),
      work_(std::make_unique<AsideWork>(
          [this](std::function<void()> work) { return Post(std::move(work)); })) {}

ProfileLoad::~ProfileLoad() {
  leaving_ = true;
  work_.reset();
}

bool ProfileLoad::Post(std::function<void()> work) { return ui_.Post(lifetime_, std::move(work)); }

std::string ProfileLoad::AskWorkbook() {
  std::error_code ec;
  const std::string cwd = TextOf(std::filesystem::current_path(ec));
  const std::string filetypes =
      ui_.MakeList({ui_.MakeList({"xlsx config files", "*.xlsx"}),
                    ui_.MakeList({"OpenDocument config files", "*.ods"})});
  return ui_.Call(
      {"tk_getOpenFile", "-title", "Select file", "-initialdir", cwd, "-filetypes", filetypes});
}

bool ProfileLoad::Upload(int position, Done done) {
  if (busy()) return false;
  uploading_ = true;
  done_ = std::move(done);
  std::optional<CompiledTable> profile;
  try {
    compiler_ = std::make_unique<LoadMyProfile>(
        LoadMyProfile::Dialogs{[this] { return AskWorkbook(); },
                               [this](const std::string& text) { ShowWarning(ui_, "", text); }});
    try {
      profile = compiler_->Load();
    } catch (const std::exception& e) {
      host_.Console(std::string("profile: ") + e.what());
    }
  } catch (...) {
    Finish(std::current_exception());
    return true;
  }
  LoadProfileSep(position, std::move(profile), kDestProfile,
                 [this, position](bool accepted, std::exception_ptr failure) {
                   if (failure || !accepted) return Finish(failure);
                   UploadLanguage(position);
                 });
  return true;
}

void ProfileLoad::UploadLanguage(int position) {
  std::optional<CompiledTable> language;
  try {
    try {
      language = compiler_->LoadLanguage();
    } catch (const std::exception& e) {
      host_.Console(std::string("language: ") + e.what());
    }
  } catch (...) {
    return Finish(std::current_exception());
  }
  LoadProfileSep(position, std::move(language), kDestLanguage,
                 [this](bool accepted, std::exception_ptr failure) {
                   if (accepted && !failure) {
                     try {
                       ProgressOutcome("Profile and language tables sent");
                       ShowInfo(ui_, "", "Done!");
                     } catch (...) {
                       failure = std::current_exception();
                     }
                   }
                   Finish(failure);
                 });
}

void ProfileLoad::Finish(std::exception_ptr failure) {
  uploading_ = false;
  compiler_.reset();
  const Done done = std::exchange(done_, nullptr);
  done(failure);
}

bool ProfileLoad::LoadProfileSep(int position, std::optional<CompiledTable> compiled,
                                 std::string_view dest, TableDone then) {
  if (work_->busy()) return false;
  if (!compiled || compiled->table.empty()) {
    then(false, nullptr);
    return true;
  }
  auto transfer = std::make_shared<Transfer>(position, std::move(*compiled), dest);
  // The chunk loop may take seconds on the line: it goes off the UI thread,
  // and what follows it comes back here.
  return work_->Run([this, transfer] { SendChunks(*transfer); },
                    [this, transfer, then = std::move(then)](std::exception_ptr failure) {
                      bool accepted = false;
                      if (!failure) {
                        try {
                          accepted = Outcome(*transfer);
                        } catch (...) {
                          failure = std::current_exception();
                        }
                      }
                      then(accepted, failure);
                    });
}

void ProfileLoad::SendChunks(Transfer& t) {
  std::exception_ptr link_failure;
  const SendFunction send = [&](std::string_view message) -> std::string {
    // The page is going, or the application: nothing more goes out, and the
    // upload ends as an action ends at a close.
    if (leaving_ || host_.closing()) throw tk::Closing{};
    const std::size_t chunk = ++t.chunk;
    const bool shown = Post([this, dest = t.dest, chunk, chunks = t.chunks, total = t.total] {
      ShowProgress(dest, chunk, chunks, (chunk - 1) * kMaxSection, total);
    });
    // The window is gone.
    if (!shown) throw tk::Closing{};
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
  t.accepted = ::nivar::LoadProfileSep(t.position, t.compiled, t.dest, send, &t.err);
  // The link ended the application: it has said why, and nothing here may
  // turn that into an upload message.
  if (link_failure) std::rethrow_exception(link_failure);
}

bool ProfileLoad::Outcome(const Transfer& t) {
  if (t.accepted) {
    ShowProgress(t.dest, t.chunks, t.chunks, t.total, t.total);
    return true;
  }
  if (!t.err.empty()) {
    ProgressOutcome(std::string(t.dest) + " table stopped at chunk " +
                    N(static_cast<long long>(t.chunk)) + " of " +
                    N(static_cast<long long>(t.chunks)));
    ShowError(ui_, "Error", t.err);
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
