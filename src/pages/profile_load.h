#pragma once
/// The controllers page's profile load: the Load button asks for a workbook,
/// compiles its profile and language tables and uploads them, one after the
/// other, to the controller at a position, with a small progress box over
/// the page that says which table and chunk is on its way and, when an
/// upload stops, where. Page3 owns one and keeps the poll out of the way
/// while it runs. UI thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile_table.h"

namespace nivar {

class PageHost;
namespace tk {
class Ui;
}

class ProfileLoad {
 public:
  /// The progress box is placed over `page`, the controllers page's frame.
  ProfileLoad(PageHost& host, std::string page);

  /// Asks for the workbook and uploads its profile table, then (when the
  /// profile was accepted) its language table to the controller at
  /// `position`; "Done!" when both went. The progress box stays until
  /// HideProgress. Throws what the link throws.
  void Upload(int position);
  /// Uploads one compiled table to the controller at `position` as `dest`;
  /// true when every chunk was accepted. Shows the upload's progress and,
  /// when it stops, the reason.
  bool LoadProfileSep(int position, const std::optional<CompiledTable>& compiled,
                      std::string_view dest);
  void HideProgress();

  // Widget paths, for tests.
  std::string progress() const { return page_ + ".progress"; }
  std::string progress_table() const { return page_ + ".progress.table"; }
  std::string progress_chunk() const { return page_ + ".progress.chunk"; }

 private:
  void ShowProgress(std::string_view dest, std::size_t chunk, std::size_t chunks,
                    std::size_t sent_bytes, std::size_t total_bytes);
  void ProgressOutcome(const std::string& text);
  std::string AskWorkbook();

  PageHost& host_;
  tk::Ui& ui_;
  const std::string page_;
};

}  // namespace nivar
