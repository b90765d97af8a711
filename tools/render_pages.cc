// nivar-render-pages OUTDIR: draws every wizard page against the simulated
// gateway and writes each as a PNG, so a reviewer can see the pages without
// running anything. Needs a display; scripts/render-pages.sh runs it under
// Xvfb.

#include <filesystem>
#include <iostream>

#include "app/app.h"
#include "pages/page1.h"
#include "pages/widgets.h"
#include "sim/pty_server.h"

namespace nivar::sim {
extern const std::string_view kDefaultState;
}

namespace {

bool Snap(nivar::tk::Ui& ui, const std::filesystem::path& dir, const std::string& name) {
  ui.Update();
  std::string err;
  if (!ui.SaveWindowPng(".", (dir / (name + ".png")).string(), &err)) {
    std::cerr << "nivar-render-pages: " << name << ": " << err << std::endl;
    return false;
  }
  std::cout << (dir / (name + ".png")).string() << std::endl;
  return true;
}

// Runs the wizard once; `offer_gateway` chooses the USB way or the network way.
bool Render(const std::filesystem::path& dir, bool offer_gateway) {
  std::string err;
  auto model =
      nivar::sim::GatewayModel::FromJson(nivar::Json::parse(nivar::sim::kDefaultState), &err);
  nivar::sim::PtyServer server(*model);
  if (!server.Start(&err)) return std::cerr << err << std::endl, false;
  auto ui = nivar::tk::Ui::Create(&err);
  if (!ui) return std::cerr << err << std::endl, false;
  bool ok = true;
  {
    nivar::App::Options options;
    const std::string path = server.pty_path();
    options.enumerate = [path, offer_gateway] {
      std::vector<nivar::SerialPortInfo> ports;
      if (offer_gateway) ports.push_back({path, "gateway", "USB VID:PID=0483:5740"});
      return ports;
    };
    nivar::App app(*ui, options);
    if (!app.Start()) return false;
    // Let the first status poll and the clock tick land.
    for (int i = 0; i < 50; ++i) {
      ui->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!offer_gateway) {
      ok = Snap(*ui, dir, "0-select-device");
    } else {
      const char* names[] = {"1-plant",      "2-date-time", "3-controllers",
                             "4-ip-address", "5-modbus",    "6-apply"};
      for (int i = 0; i < 6 && ok; ++i) {
        ok = Snap(*ui, dir, names[i]);
        if (i == 0) {
          // The plant page with a refused save: the marks an installer sees.
          const std::string entry = app.p1->name_entry();
          const std::string kept = nivar::EntryText(*ui, entry);
          nivar::SetEntryText(*ui, entry, "Plant/With#Quotes\"'");
          nivar::SetEntryText(*ui, app.p1->password_entry(), "");
          app.p1->SaveConfig();
          ok = ok && Snap(*ui, dir, "1-plant-invalid");
          nivar::SetEntryText(*ui, entry, kept);
          nivar::SetEntryText(*ui, app.p1->password_entry(),
                              app.snap().Jcmd19.value("plant_password", ""));
          app.p1->SaveConfig();
        }
        app.nextb();
      }
    }
    ui->Shutdown();
  }
  server.Stop();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: nivar-render-pages OUTDIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  return Render(dir, true) && Render(dir, false) ? 0 : 1;
}
