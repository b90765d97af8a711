#include "pages/plant_file_popup.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "pages/host.h"
#include "pages/styles.h"
#include "pages/widgets.h"
#include "protocol/codec.h"
#include "protocol/path_text.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "tk/ui.h"

namespace nivar {

namespace {

constexpr int kLabelPad = 5;
constexpr int kEntryPadY = 3;
constexpr int kPopupButtonPad = 20;
// The import pop-up opens this far above the Save button.
constexpr int kPopupLift = 25;

std::string P(int pixels) { return std::to_string(pixels); }

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

PlantFilePopup::PlantFilePopup(PageHost& host, std::string popup, std::string anchor, Hooks hooks)
    : host_(host),
      ui_(host.ui()),
      popup_(std::move(popup)),
      anchor_(std::move(anchor)),
      hooks_(std::move(hooks)),
      select_cmd_(ui_.NewCommand([this](const Words&) { askfile(); })),
      upload_cmd_(ui_.NewCommand([this](const Words&) { hidewin(); })) {}

PlantFilePopup::~PlantFilePopup() {
  for (const std::string& cmd : {select_cmd_, upload_cmd_}) {
    try {
      ui_.DeleteCommand(cmd);
    } catch (const std::exception&) {
      // The interpreter is gone, and the command with it.
    }
  }
}

void PlantFilePopup::SaveFileConf() {
  if (!hooks_.credentials_saved()) {
    ShowWarning(ui_, "", "Save configuration befor exporting");
    return;
  }
  auto reply = std::make_shared<std::string>();
  hooks_.aside([this, reply] { *reply = host_.WriteCmd(kCmd35); },
               [this, reply] { Export(*reply); });
}

void PlantFilePopup::Export(const std::string& reply35) {
  auto arg = ReadArg(reply35);
  if (!arg) return;
  auto it = arg->find("plant_file");
  if (it == arg->end() || !it->is_string()) return;
  auto bytes = Base64Decode(it->get_ref<const std::string&>());
  if (!bytes) return;

  const std::string initial = "Nivar " + hooks_.plant_text("unit_name") + " config.bin";
  const std::string path =
      ui_.Call({"tk_getSaveFile", "-defaultextension", ".bin", "-initialfile", initial});
  if (path.empty()) return;
  WriteExport(path, std::string(bytes->begin(), bytes->end()));
}

void PlantFilePopup::WriteExport(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  // The installer keeps this file as the plant's backup: a file that did not
  // get written must not pass for one.
  if (!out) ShowError(ui_, "Error", "Error writing file!");
}

void PlantFilePopup::ReadFileConf() {
  const std::string top = popup();
  if (ui_.Call({"winfo", "exists", top}) == "1") ui_.Call({"destroy", top});
  chosen_file_.clear();

  ui_.Call({"toplevel", top, "-relief", "raised", "-background", "white"});
  const ScreenPoint at{std::stoi(ui_.Call({"winfo", "rootx", anchor_})),
                       std::stoi(ui_.Call({"winfo", "rooty", anchor_})) - kPopupLift};

  const std::pair<const char*, std::string> rows[] = {
      {"Plant name: ", popup_name_entry()},
      {"Plant password: ", popup_password_entry()},
  };
  int row = 0;
  for (const auto& [text, entry] : rows) {
    const std::string caption = entry + "_caption";
    ui_.Call({"ttk::label", caption, "-text", text, "-style", kCaptionStyle});
    Grid(ui_, caption,
         {"-row", P(row), "-column", "0", "-padx", P(kLabelPad), "-pady", P(kEntryPadY), "-sticky",
          "w"});
    Entry(ui_, entry);
    Grid(ui_, entry,
         {"-row", P(row), "-column", "1", "-padx", P(kLabelPad), "-pady", P(kEntryPadY), "-sticky",
          "w"});
    ++row;
  }
  ui_.Call({popup_password_entry(), "configure", "-show", "*"});

  ui_.Call({"ttk::button", select_file_button(), "-text", "Select file", "-command", select_cmd_,
            "-takefocus", "0"});
  ui_.Call({"ttk::button", upload_config_button(), "-text", "Upload config", "-command",
            upload_cmd_, "-takefocus", "0"});
  for (const auto& [button, column] :
       {std::pair{select_file_button(), "0"}, std::pair{upload_config_button(), "1"}}) {
    Grid(
        ui_, button,
        {"-row", "2", "-column", column, "-padx", P(kPopupButtonPad), "-pady", P(kPopupButtonPad)});
  }
  MapOnScreen(ui_, top, at);
}

void PlantFilePopup::askfile() {
  std::error_code ec;
  const std::string cwd = TextOf(std::filesystem::current_path(ec));
  const std::string filetypes =
      ui_.MakeList({ui_.MakeList({"config files", "*.bin"}), ui_.MakeList({"all files", "*.*"})});
  const std::string path = ui_.Call(
      {"tk_getOpenFile", "-title", "Select file", "-initialdir", cwd, "-filetypes", filetypes});
  if (!path.empty()) {
    if (auto bytes = ReadWholeFile(path)) {
      chosen_file_ = Base64Encode(*bytes);
    } else {
      ShowError(ui_, "Error", "Error reading file!");
    }
  }
  // The file dialog may have left the pop-up behind the main window.
  const std::string top = popup();
  if (ui_.Call({"winfo", "exists", top}) != "1") return;
  ui_.Call({"wm", "attributes", top, "-topmost", "1"});
  ui_.Call({"wm", "attributes", top, "-topmost", "0"});
}

void PlantFilePopup::hidewin() {
  if (!chosen_file_.empty()) {
    const std::string cmd34 = WriteWire(Cmd34(
        EntryText(ui_, popup_name_entry()), EntryText(ui_, popup_password_entry()), chosen_file_));
    // Declined without a backup: nothing is sent and the pop-up stays.
    hooks_.back_up(cmd34, [this, cmd34] {
      auto reply34 = std::make_shared<std::string>();
      auto reply19 = std::make_shared<std::string>();
      hooks_.aside(
          [this, cmd34, reply34, reply19] {
            *reply34 = host_.WriteCmd(cmd34);
            // An accepted file makes a new plant: its information is read
            // again at once.
            auto arg = ReadArg(*reply34);
            if (arg && ReadLooseInt(*arg, "auth_status") == 0) *reply19 = host_.WriteCmd(kCmd19);
          },
          [this, reply34, reply19] { Imported(*reply34, *reply19); });
    });
    return;
  }
  chosen_file_.clear();
  if (ui_.Call({"winfo", "exists", popup()}) == "1") ui_.Call({"destroy", popup()});
}

void PlantFilePopup::Imported(const std::string& reply34, const std::string& reply19) {
  auto arg = ReadArg(reply34);
  if (!arg) return;
  auto auth = ReadLooseInt(*arg, "auth_status");
  if (!auth) return;
  if (*auth == 0) {
    if (!hooks_.imported(reply19)) return;
  } else {
    ShowError(ui_, "Error", "Wrong password or name");
  }
  chosen_file_.clear();
  if (ui_.Call({"winfo", "exists", popup()}) == "1") ui_.Call({"destroy", popup()});
}

}  // namespace nivar
