#pragma once
// The apply page hosted with the pages it reads (date, controllers, IP,
// Modbus) against the simulated gateway's model, reached the way the wizard
// reaches it, and the ways a test drives a write: the preview and its two
// buttons, the write running on its own thread until it ends, the
// read-back's window.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controllers_fixture.h"
#include "pages/page2.h"
#include "pages/page3.h"
#include "pages/page4.h"
#include "pages/page5.h"
#include "pages/page6.h"
#include "pages/session_record.h"

namespace nivar::testing {

class ApplyFixture : public ControllersFixture {
 protected:
  void SetUp() override {
    ControllersFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    p2_ = std::make_unique<Page2>(*host_);
    p3_ = std::make_unique<Page3>(*host_);
    p4_ = std::make_unique<Page4>(*host_);
    p5_ = std::make_unique<Page5>(*host_);
    p6_ = std::make_unique<Page6>(*host_, *p2_, *p3_, *p4_, *p5_, [this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // The way the wizard gets there: through every page.
    p2_->show();
    p2_->hide();
    p3_->show();
    p3_->hide();
    p4_->show();
    ASSERT_TRUE(p4_->hide());
    p5_->show();
    p5_->hide();
    EXPECT_EQ(p6_->show(), 6);
    EXPECT_FALSE(host_->next_enabled);
    host_->TakeRequests();
    ClearDialogs();
  }
  void DestroyPages() override {
    p6_.reset();
    p5_.reset();
    p4_.reset();
    p3_.reset();
    p2_.reset();
  }

  const ControllerWidgets& Set(std::size_t g, std::size_t d) { return *p3_->statusdev(g)[d]; }

  /// A case of a table as the first write right after connecting: no reply
  /// the snapshot keeps is stale, so "Configure" reads nothing again before
  /// its preview (page6_rewrite_test.cc covers the write that comes after
  /// another).
  void AsFirstWrite() { host_->snap().freshness.Reset(); }

  // --- The preview ------------------------------------------------------------

  std::string Preview() { return p6_->preview_window(); }
  /// "Configure": the preview opens and nothing is sent yet.
  void OpenPreview() {
    Invoke(p6_->configure_button());
    ASSERT_TRUE(Exists(Preview()));
  }
  std::string PreviewText() { return Call({Preview() + ".text", "get", "1.0", "end"}); }
  /// The text of the preview's lines drawn in red.
  std::string FlaggedText() {
    std::string out;
    auto ranges = ui_->SplitList(Call({Preview() + ".text", "tag", "ranges", "flag"}));
    for (std::size_t i = 0; ranges && i + 1 < ranges->size(); i += 2)
      out += Call({Preview() + ".text", "get", (*ranges)[i], (*ranges)[i + 1]});
    return out;
  }
  void WriteFromPreview() { Invoke(Preview() + ".buttons.write"); }
  void BackFromPreview() { Invoke(Preview() + ".buttons.back"); }

  // --- The write ---------------------------------------------------------------

  std::string ReadBack() { return p6_->readback_window(); }
  std::string ReadBackText() { return Call({ReadBack() + ".text", "get", "1.0", "end"}); }
  /// Lets the write run to its end, going on past the read-back's window
  /// (to the restart) when `go_on`; the window is left open otherwise.
  void FinishWrite(bool go_on = true) {
    ASSERT_TRUE(PumpUntil([&] {
      if (go_on && p6_->writing() && Exists(ReadBack())) Invoke(ReadBack() + ".buttons.ok");
      return !p6_->writing();
    }));
  }
  /// Waits for the read-back's window, with the write paused before the
  /// restart (or ended, without one).
  void WaitForReadBack() {
    ASSERT_TRUE(PumpUntil([&] { return Exists(ReadBack()); }));
  }
  void CloseReadBack() {
    if (Exists(ReadBack())) Invoke(ReadBack() + ".buttons.ok");
  }
  /// "Configure", "Write to gateway", and the write to its end.
  void Configure() {
    OpenPreview();
    if (HasFatalFailure()) return;
    WriteFromPreview();
    FinishWrite();
    CloseReadBack();
  }

  // --- What the write left on disk -----------------------------------------------

  /// The one backup folder made so far.
  std::filesystem::path OnlyBackup() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(host_->session().backups_root(), ec))
      found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::filesystem::path() : found.front();
  }
  static std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::unique_ptr<Page2> p2_;
  std::unique_ptr<Page3> p3_;
  std::unique_ptr<Page4> p4_;
  std::unique_ptr<Page5> p5_;
  std::unique_ptr<Page6> p6_;
  std::vector<std::string> opened_;  // what the report link opened
};

}  // namespace nivar::testing
