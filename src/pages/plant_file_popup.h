#pragma once
/// The plant page's plant file: its export (command 35, saved where the
/// installer chooses) and the import pop-up (plant name, password and a
/// chosen file, sent with command 34). Page1 owns one and lends it the
/// page's own steps through Hooks. UI thread only; the exchanges go
/// through the page's aside work.

#include <functional>
#include <string>

namespace nivar {

class PageHost;
namespace tk {
class Ui;
}

class PlantFilePopup {
 public:
  /// What the plant file needs of the plant page.
  struct Hooks {
    /// Whether Plant Name and Password still hold what the gateway has.
    std::function<bool()> credentials_saved;
    /// A member of the plant information (command 19) as the page shows it.
    std::function<std::string(const char* member)> plant_text;
    /// The backup before `write`, then `next`; nothing more when the
    /// installer declined to write without one.
    std::function<void(const std::string& write, std::function<void()> next)> back_up;
    /// After an accepted import: takes the plant information from the
    /// command-19 reply read after it and refills the page; false when the
    /// reply cannot be read.
    std::function<bool(const std::string& reply19)> imported;
    /// Runs `work` (exchanges only) off the UI thread with the page busy,
    /// then `then` on the UI thread.
    std::function<void(std::function<void()> work, std::function<void()> then)> aside;
  };

  /// `popup` is the pop-up's path; it opens this far above `anchor` (the
  /// page's Save button).
  PlantFilePopup(PageHost& host, std::string popup, std::string anchor, Hooks hooks);
  ~PlantFilePopup();
  PlantFilePopup(const PlantFilePopup&) = delete;
  PlantFilePopup& operator=(const PlantFilePopup&) = delete;

  /// "Export plant file".
  void SaveFileConf();
  /// "Upload plant file": opens the import pop-up.
  void ReadFileConf();
  /// The pop-up's "Select file".
  void askfile();
  /// The pop-up's "Upload config".
  void hidewin();

  // Widget paths, for tests.
  const std::string& popup() const { return popup_; }
  std::string popup_name_entry() const { return popup_ + ".name"; }
  std::string popup_password_entry() const { return popup_ + ".password"; }
  std::string select_file_button() const { return popup_ + ".select"; }
  std::string upload_config_button() const { return popup_ + ".upload"; }

 private:
  void Export(const std::string& reply35);
  void WriteExport(const std::string& path, const std::string& bytes);
  void Imported(const std::string& reply34, const std::string& reply19);

  PageHost& host_;
  tk::Ui& ui_;
  const std::string popup_;
  const std::string anchor_;
  const Hooks hooks_;
  std::string chosen_file_;  // the import pop-up's file, as Base64
  std::string select_cmd_;   // the import pop-up's two buttons
  std::string upload_cmd_;
};

}  // namespace nivar
