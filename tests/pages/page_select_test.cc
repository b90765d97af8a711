// The device selection and login pages against the simulated gateway on the
// network: its WebSocket server and its mDNS announcement, inside a network
// namespace of the test's own (the test skips, saying why, where none can be
// made). Tk's dialogs are answered at the Tcl level and the web browser is
// replaced by a recorder. What a browse reports about itself is driven
// through a stand-in browse where the real one cannot be made to say it.

#include "pages/page_select.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/snapshot.h"
#include "link/ws_link.h"
#include "pages/browser_launcher.h"
#include "pages/draft_keeper.h"
#include "pages/host.h"
#include "pages/page1.h"
#include "pages/page3.h"
#include "pages/page6.h"
#include "pages/page_login.h"
#include "pages/select_status.h"
#include "pages/typed_address.h"
#include "pages/widgets.h"
#include "protocol/controllers.h"
#include "sim/gateway_model.h"
#include "sim/mdns_announcer.h"
#include "sim/private_network.h"
#include "sim/ws_server.h"
#include "support/app_fixture.h"
#include "support/examples.h"
#include "support/recording_host.h"
#include "tk/ui.h"

namespace nivar {
namespace {

using namespace std::chrono_literals;
using Words = tk::Ui::Words;

// Only against a hang: every wait ends as soon as its event comes.
constexpr auto kNeverThisLong = 30s;

TEST(TypedAddressTest, DottedQuadWithAnOptionalPort) {
  struct Case {
    const char* typed;
    const char* address;  // nullptr: refused
  };
  const Case cases[] = {
      {"192.168.1.10", "192.168.1.10"},
      {" 192.168.1.10 ", "192.168.1.10"},
      {"192.168.1.10:8080", "192.168.1.10:8080"},
      {"10.0.0.1:1", "10.0.0.1:1"},
      {"10.0.0.1:65535", "10.0.0.1:65535"},
      {"010.000.000.001", "10.0.0.1"},  // leading zeros dropped for the link
      {"10.0.0.1:0", nullptr},
      {"10.0.0.1:65536", nullptr},
      {"10.0.0.1:", nullptr},
      {"10.0.0.1:80x", nullptr},
      {"10.0.0.1:-80", nullptr},
      {"10.0.0.1:99999999999", nullptr},
      {"256.0.0.1", nullptr},
      {"0.0.0.0", nullptr},
      {"10.0.0", nullptr},
      {"gateway.local", nullptr},
      {"10.0.0.1/websocket", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto parsed = ParseTypedAddress(c.typed);
    if (c.address == nullptr) {
      EXPECT_FALSE(parsed) << *parsed;
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, c.address);
    }
  }
}

// The real launcher, with a stand-in xdg-open first on PATH that writes down
// its argument and the descriptors it was given.
TEST(OpenInBrowserTest, StartsTheBrowserWithTheUrlAndNoneOfOurDescriptors) {
  char dir_template[] = "/tmp/nivar-browser-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string out = std::string(dir) + "/seen";
  const std::string script = std::string(dir) + "/xdg-open";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\nls /proc/self/fd > '" << out << ".tmp'\necho \"$1\" >> '" << out
      << ".tmp'\nmv '" << out << ".tmp' '" << out << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (std::string(dir) + ":" + saved).c_str(), 1);

  // A descriptor without close-on-exec, as a library might leave one.
  // A descriptor number of its own, apart from the ones ls opens itself.
  constexpr int kLeakyAtLeast = 50;
  const int leaky = fcntl(STDERR_FILENO, F_DUPFD, kLeakyAtLeast);
  ASSERT_GE(leaky, kLeakyAtLeast);
  const bool started = OpenInBrowser("http://127.0.0.1:8080");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started);

  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + kNeverThisLong;
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream f(out);
    if (f) {
      seen.assign(std::istreambuf_iterator<char>(f), {});
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  close(leaky);
  std::filesystem::remove_all(dir);

  std::istringstream lines(seen);
  std::vector<std::string> words;
  for (std::string w; lines >> w;) words.push_back(w);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "http://127.0.0.1:8080");
  words.pop_back();
  // 0, 1, 2, and the one ls opens to read the directory.
  EXPECT_LE(words.size(), 4u) << seen;
  for (const std::string& fd : words) EXPECT_NE(fd, std::to_string(leaky)) << seen;
}

TEST(OpenInBrowserTest, NoBrowserToStartIsAFalseResult) {
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", "/nonexistent", 1);
  const bool started = OpenInBrowser("http://10.0.0.1");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(started);
}

// How the selection page words what is going on.
TEST(SelectStatusTest, SaysWhatIsSearchedOrWhyNotInPlainWords) {
  EXPECT_EQ(UsbStatusText(""), "No gateway on USB.");
  EXPECT_EQ(UsbStatusText("/dev/ttyACM0, the gateway's port, is in use by another program."),
            "/dev/ttyACM0, the gateway's port, is in use by another program.");

  struct Case {
    BrowseStatus status;
    const char* text;
  };
  const Case cases[] = {
      {{{}, ""}, "Searching the local network."},
      {{{"all interfaces"}, ""}, "Searching the local network on all interfaces."},
      {{{"eth0 (192.168.1.5)", "wlan0 (10.0.0.4)"}, ""},
       "Searching the local network on eth0 (192.168.1.5) and wlan0 (10.0.0.4)."},
      {{{"a (1.1.1.1)", "b (2.2.2.2)", "c (3.3.3.3)", "d (4.4.4.4)", "e (5.5.5.5)", "f (6.6.6.6)"},
        ""},
       "Searching the local network on a (1.1.1.1), b (2.2.2.2), c (3.3.3.3), d (4.4.4.4) and 2 "
       "more."},
      // A problem wins over whatever interfaces are named with it.
      {{{"eth0 (192.168.1.5)"}, "No network connection with multicast is up."},
       "The local network cannot be searched: no network connection with multicast is up."},
  };
  for (const Case& c : cases) EXPECT_EQ(LanStatusText(c.status), c.text);
}

TEST(SelectStatusTest, TheSystemsReasonsBecomeTheInstallersWords) {
  struct Case {
    const char* why;
    const char* text;
  };
  const Case cases[] = {
      {"mDNS socket on port 5353: No such device",
       "The local network cannot be searched: no network connection is up."},
      {"sendto: Network is unreachable",
       "The local network cannot be searched: no network connection is up."},
      {"mDNS socket: Permission denied",
       "The local network cannot be searched: the system does not let the wizard use the "
       "network."},
      {"mDNS socket on port 5353: Address already in use",
       "The local network cannot be searched: another program holds the network port the "
       "search needs."},
      {"eventfd: Too many open files",
       "The local network cannot be searched: too many open files."},
      {"IPv4 is switched off.", "The local network cannot be searched: IPv4 is switched off."},
      {"", "The local network cannot be searched: the search could not start."},
  };
  for (const Case& c : cases) EXPECT_EQ(LanProblemText(c.why), c.text) << c.why;
}

TEST(SelectStatusTest, AnInvalidAddressIsQuotedAsTypedWithinBounds) {
  EXPECT_EQ(InvalidAddressText(" 192.168.1.300 "),
            "\"192.168.1.300\" is not a valid address. Type an IPv4 address such as "
            "192.168.1.20, or 192.168.1.20:8080.");
  // A pasted page is cut, and never inside a character.
  const std::string long_text = std::string(39, 'x') + "é" + std::string(100, 'y');
  const std::string text = InvalidAddressText(long_text);
  EXPECT_EQ(text.substr(0, 44), "\"" + std::string(39, 'x') + "...\"");
}

// A PageHost on the network link, as the wizard is without a USB port.
class NetHost : public testing::RecordingHost {
 public:
  explicit NetHost(tk::Ui& ui) : RecordingHost(ui, PagePeriods{}) {}

  std::string WriteCmd(std::string_view message) override { return ws.WsWrite(message); }
  std::string ReadControllerList() override { return ws.WsReadCmd11Asinc(); }
  bool usb() const override { return false; }
  std::string port_problem() const override { return problem; }

  std::string problem;
};

// Browses that report what a test tells them, from a thread of their own as
// the real browse does; they start refused when `refusal` is set.
class StandInBrowses {
 public:
  struct Reports {
    GatewayFound found;
    BrowseStatusChanged status;
  };

  BrowseStarter Starter() {
    return [this](GatewayFound found, BrowseStatusChanged status,
                  std::string* err) -> std::unique_ptr<Browse> {
      if (!refusal.empty()) {
        *err = refusal;
        return nullptr;
      }
      started_.push_back({std::move(found), std::move(status)});
      return std::make_unique<Browse>();
    };
  }

  /// The browse started `index`-th (0 is the first), reporting `status`.
  void Status(std::size_t index, const BrowseStatus& status) {
    std::thread([&] { started_.at(index).status(status); }).join();
  }
  void Found(std::size_t index, const std::string& name, const std::string& address) {
    std::thread([&] { started_.at(index).found(name, address); }).join();
  }
  std::size_t started() const { return started_.size(); }

  std::string refusal;

 private:
  std::vector<Reports> started_;
};

class NetworkPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    // First, before any thread: every thread started later shares it.
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    std::string err;
    ui_ = tk::Ui::Create(&err);
    ASSERT_TRUE(ui_) << err;
    InstallDialogs();
    ui_->Call({"ttk::style", "theme", "use", "alt"});
    ui_->Call({"ttk::frame", ".f"});
    ui_->Call({"grid", ".f", "-row", "0", "-column", "0"});
    host_ = std::make_unique<NetHost>(*ui_);
  }

  void TearDown() override {
    plog_.reset();
    pS_.reset();
    for (auto& a : announcers_) a->Stop();
    if (server_) server_->Stop();
    if (ui_ && ui_->MainWindowExists()) ui_->Shutdown();
    host_.reset();
    ui_.reset();
  }

  // The simulated gateway from small.json, with `plant` members replaced,
  // serving on loopback.
  void StartGateway(const Json& plant = Json::object()) {
    std::string err;
    auto file = sim::GatewayModel::FromFile(testing::ExamplePath("small.json"), &err);
    ASSERT_TRUE(file) << err;
    Json state = file->state();
    for (const auto& [key, value] : plant.items()) state["plant"][key] = value;
    auto model = sim::GatewayModel::FromJson(state, &err);
    ASSERT_TRUE(model) << err;
    model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    server_ = std::make_unique<sim::WsServer>(*model_);
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }

  void Announce(const std::string& instance) {
    announcers_.push_back(
        std::make_unique<sim::MdnsAnnouncer>(instance, "127.0.0.1", server_->port()));
    std::string err;
    ASSERT_TRUE(announcers_.back()->Start(&err)) << err;
  }

  // The pages, the selection page browsing with `browse` (the real browse,
  // in the test's namespace, unless a stand-in is given).
  void MakePages(BrowseStarter browse = StartGatewayBrowse) {
    pS_ = std::make_unique<PageS>(
        *host_,
        [this](const std::string& url) {
          opened_.push_back(url);
          return browser_works_;
        },
        std::move(browse));
    plog_ = std::make_unique<PageLogin>(*host_);
  }

  // --- Driving the UI -------------------------------------------------------

  bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kNeverThisLong;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!ui_->DoOneEvent(false)) std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // Runs everything posted so far: work posted now runs after it.
  bool RoundTrip() {
    bool ran = false;
    ui_->Post([&] { ran = true; });
    return PumpUntil([&] { return ran; });
  }
  Words ListEntries() { return *ui_->SplitList(ui_->Call({pS_->list(), "get", "0", "end"})); }
  bool Mapped(const std::string& widget) {
    return ui_->Call({"winfo", "manager", widget}) == "grid";
  }
  std::string Text(const std::string& label) { return ui_->Call({label, "cget", "-text"}); }
  void Select(int index) {
    ui_->Call({pS_->list(), "selection", "clear", "0", "end"});
    ui_->Call({pS_->list(), "selection", "set", std::to_string(index)});
  }
  void ClickWebLink() {
    ui_->Call({"event", "generate", pS_->weblink(), "<Button-1>", "-x", "2", "-y", "2"});
    ui_->Update();
  }

  // Every message box opened so far, as {"tk_messageBox", options...}.
  std::vector<Words> Dialogs() {
    std::vector<Words> out;
    const auto calls = ui_->SplitList(ui_->Call({"set", "::test::calls"}));
    for (const auto& c : *calls) out.push_back(*ui_->SplitList(c));
    return out;
  }
  static std::string Option(const Words& call, const std::string& option) {
    for (std::size_t i = 1; i + 1 < call.size(); i += 2)
      if (call[i] == option) return call[i + 1];
    return "";
  }

  std::unique_ptr<tk::Ui> ui_;
  std::unique_ptr<NetHost> host_;
  std::unique_ptr<sim::GatewayModel> model_;
  std::unique_ptr<sim::WsServer> server_;
  std::vector<std::unique_ptr<sim::MdnsAnnouncer>> announcers_;
  std::unique_ptr<PageS> pS_;
  std::unique_ptr<PageLogin> plog_;
  std::vector<std::string> opened_;
  bool browser_works_ = true;

 private:
  void InstallDialogs() {
    ui_->EvalLiteral(R"tcl(
      namespace eval ::test { variable calls {} }
      proc ::tk_messageBox {args} {
        lappend ::test::calls [linsert $args 0 tk_messageBox]
        return ok
      }
    )tcl");
  }
};

TEST_F(NetworkPagesTest, ListsGatewaysByNameLiterallyWithTheirAddresses) {
  StartGateway();
  const std::string hostile = "NIVAR-[exec touch /tmp/nivar-pwned] {$x} \"q\" \\";
  Announce("NIVAR-Office");
  Announce(hostile);
  MakePages();

  EXPECT_EQ(pS_->show(), 0);
  EXPECT_FALSE(host_->prev_enabled);
  EXPECT_TRUE(Mapped(pS_->path()));
  ASSERT_TRUE(PumpUntil([&] { return pS_->listadd().size() >= 2; }));

  Words names = ListEntries();
  ASSERT_EQ(names.size(), 2u);
  ASSERT_EQ(pS_->listadd().size(), names.size());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Words{"NIVAR-Office", hostile}));
  for (const std::string& address : pS_->listadd()) EXPECT_EQ(address, server_->host());
  EXPECT_NE(access("/tmp/nivar-pwned", F_OK), 0);

  // The list allows one selected entry at a time.
  EXPECT_EQ(ui_->Call({pS_->list(), "cget", "-selectmode"}), "browse");
  EXPECT_EQ(ui_->Call({pS_->list(), "cget", "-width"}), "40");
  EXPECT_EQ(ui_->Call({pS_->list(), "cget", "-height"}), "20");
  EXPECT_EQ(ui_->Call({pS_->weblink(), "cget", "-cursor"}), "hand2");
  EXPECT_EQ(ui_->Call({pS_->weblink(), "cget", "-style"}), "B.TLabel");
}

TEST_F(NetworkPagesTest, HideGivesTheSelectedAddressAndAFreshShowStartsEmpty) {
  StartGateway();
  Announce("NIVAR-Office");
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));

  // Nothing selected: the warning, the page stays and the browse goes on.
  EXPECT_EQ(pS_->hide(), "");
  EXPECT_TRUE(Mapped(pS_->path()));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");

  Select(0);
  EXPECT_EQ(pS_->hide(), server_->host());
  EXPECT_FALSE(Mapped(pS_->path()));

  // Shown again: the old entries are gone and the new browse lists the
  // gateway again, once.
  pS_->show();
  EXPECT_TRUE(ListEntries().empty());
  EXPECT_TRUE(pS_->listadd().empty());
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Office"});
}

TEST_F(NetworkPagesTest, TypedAddressServesWhenNothingIsSelected) {
  StartGateway();
  MakePages();
  pS_->show();

  // Not an address: said so, not "Select a device!", and marked.
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.300");
  EXPECT_EQ(pS_->hide(), "");
  EXPECT_EQ(StyleOf(*ui_, pS_->address_entry()), "R.TLabel");
  EXPECT_TRUE(Mapped(pS_->path()));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), InvalidAddressText("192.168.1.300"));

  // Emptied again: nothing chosen at all.
  SetEntryText(*ui_, pS_->address_entry(), "  ");
  EXPECT_EQ(pS_->hide(), "");
  EXPECT_EQ(StyleOf(*ui_, pS_->address_entry()), "TEntry");
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Option(Dialogs()[1], "-message"), "Select a device!");

  SetEntryText(*ui_, pS_->address_entry(), server_->host());
  EXPECT_EQ(pS_->hide(), server_->host());
  EXPECT_EQ(StyleOf(*ui_, pS_->address_entry()), "TEntry");
  EXPECT_FALSE(Mapped(pS_->path()));
  EXPECT_EQ(Dialogs().size(), 2u);
}

TEST_F(NetworkPagesTest, ASelectedEntryGoesBeforeATypedAddress) {
  StartGateway();
  Announce("NIVAR-Office");
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));
  SetEntryText(*ui_, pS_->address_entry(), "10.1.2.3");
  Select(0);
  EXPECT_EQ(pS_->hide(), server_->host());
}

TEST_F(NetworkPagesTest, WebLinkOpensTheChosenGatewaysPage) {
  StartGateway();
  Announce("NIVAR-Office");
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return !pS_->listadd().empty(); }));

  // Nothing chosen: the warning, and no browser.
  ClickWebLink();
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");
  EXPECT_TRUE(opened_.empty());

  Select(0);
  ClickWebLink();
  EXPECT_EQ(opened_, std::vector<std::string>{"http://" + server_->host()});

  ui_->Call({pS_->list(), "selection", "clear", "0", "end"});
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.10");
  ClickWebLink();
  EXPECT_EQ(opened_.back(), "http://192.168.1.10");

  // An address that is not one opens nothing and says so.
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.10:0");
  ClickWebLink();
  EXPECT_EQ(opened_.size(), 2u);
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Option(Dialogs()[1], "-message"), InvalidAddressText("192.168.1.10:0"));

  // A browser that cannot be started: nothing further.
  SetEntryText(*ui_, pS_->address_entry(), "192.168.1.10");
  browser_works_ = false;
  ClickWebLink();
  EXPECT_EQ(Dialogs().size(), 2u);
  EXPECT_TRUE(Mapped(pS_->path()));
}

// --- What the selection page says ---------------------------------------------

TEST_F(NetworkPagesTest, SaysThereIsNoGatewayOnUsbOrWhyItsPortWasRefused) {
  StandInBrowses browses;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_TRUE(Mapped(pS_->usb_note()));
  EXPECT_EQ(Text(pS_->usb_note()), "No gateway on USB.");

  host_->problem = "The gateway's port /dev/ttyACM0 is in use by another program.";
  pS_->show();
  EXPECT_TRUE(Mapped(pS_->usb_note()));
  EXPECT_EQ(Text(pS_->usb_note()), host_->problem);
}

TEST_F(NetworkPagesTest, SaysWhatTheBrowseSearchesAndIgnoresAnEndedBrowse) {
  StandInBrowses browses;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);

  browses.Status(0, {{"eth0 (192.168.1.5)", "wlan0 (10.0.0.4)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return Text(pS_->lan_note()) != kSearchingText; }));
  EXPECT_EQ(Text(pS_->lan_note()),
            "Searching the local network on eth0 (192.168.1.5) and wlan0 (10.0.0.4).");

  // A fresh show starts a fresh browse; what the first one still reports
  // (a status, a gateway) is not this page's any more.
  pS_->show();
  ASSERT_EQ(browses.started(), 2u);
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);
  browses.Status(0, {{}, "No network connection with multicast is up."});
  browses.Found(0, "NIVAR-Old", "10.0.0.9");
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);
  EXPECT_TRUE(ListEntries().empty());

  browses.Status(1, {{"eth0 (192.168.1.5)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return Text(pS_->lan_note()) != kSearchingText; }));
  EXPECT_EQ(Text(pS_->lan_note()), "Searching the local network on eth0 (192.168.1.5).");
}

TEST_F(NetworkPagesTest, TheRealBrowseSaysWhatItSearches) {
  MakePages();
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] {
    return Text(pS_->lan_note()).rfind("Searching the local network on ", 0) == 0;
  })) << Text(pS_->lan_note());
}

TEST_F(NetworkPagesTest, NothingFoundForAWhileGivesTheHintUntilAGatewayIsFound) {
  StandInBrowses browses;
  host_->mutable_periods().nothing_found = kNeverThisLong;
  MakePages(browses.Starter());
  pS_->show();
  ASSERT_TRUE(RoundTrip());
  EXPECT_FALSE(Mapped(pS_->hint()));

  // Each show waits afresh, for the host's period.
  host_->mutable_periods().nothing_found = 1ms;
  pS_->show();
  ASSERT_TRUE(PumpUntil([&] { return Mapped(pS_->hint()); }));
  EXPECT_EQ(Text(pS_->hint()), kNothingFoundText);
  EXPECT_EQ(Text(pS_->lan_note()), kSearchingText);  // the browse goes on

  browses.Found(1, "NIVAR-Office", "10.0.0.9");
  ASSERT_TRUE(PumpUntil([&] { return !Mapped(pS_->hint()); }));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Office"});
}

TEST_F(NetworkPagesTest, ALanThatCannotBeSearchedIsSaidInPlainWordsWithTheHint) {
  // The browse refused at its start, as the socket is without a multicast
  // route: the page gives the reason in words and the hint at once.
  StandInBrowses browses;
  browses.refusal = "mDNS socket on port 5353: No such device";
  host_->mutable_periods().nothing_found = kNeverThisLong;
  MakePages(browses.Starter());
  pS_->show();
  EXPECT_EQ(Text(pS_->lan_note()),
            "The local network cannot be searched: no network connection is up.");
  EXPECT_TRUE(Mapped(pS_->hint()));
  EXPECT_EQ(host_->console().back(), "fail: gateway browse: " + browses.refusal);

  // A browse that starts but finds nothing to search.
  browses.refusal.clear();
  pS_->show();
  EXPECT_FALSE(Mapped(pS_->hint()));
  browses.Status(0, {{}, "No network connection with multicast is up."});
  ASSERT_TRUE(PumpUntil([&] { return Mapped(pS_->hint()); }));
  EXPECT_EQ(Text(pS_->lan_note()),
            "The local network cannot be searched: no network connection with multicast is up.");

  // And then an interface comes up.
  browses.Status(0, {{"eth0 (192.168.1.5)"}, ""});
  ASSERT_TRUE(PumpUntil([&] { return !Mapped(pS_->hint()); }));
  EXPECT_EQ(Text(pS_->lan_note()), "Searching the local network on eth0 (192.168.1.5).");
}

TEST_F(NetworkPagesTest, WithoutABrowseThePageSaysToTypeTheAddress) {
  MakePages(nullptr);
  pS_->show();
  EXPECT_EQ(Text(pS_->lan_note()), kNotSearchedText);
  EXPECT_FALSE(Mapped(pS_->hint()));
}

// --- Login ------------------------------------------------------------------------

TEST_F(NetworkPagesTest, LoginAcceptedWithEmptyTextsNeverShowsTheLoginPage) {
  StartGateway({{"plant_name", ""}, {"plant_password", ""}, {"unit_name", "Bar Roma"}});
  MakePages();
  host_->address = server_->host();
  host_->prev_enabled = false;

  EXPECT_EQ(plog_->show(), 1);
  EXPECT_FALSE(Mapped(plog_->path()));
  EXPECT_TRUE(host_->prev_enabled);
  ASSERT_TRUE(host_->snap().Jcmd19.is_object());
  EXPECT_EQ(host_->snap().Jcmd19.value("unit_name", ""), "Bar Roma");
  EXPECT_EQ(host_->ws.globaluri(), "ws://" + server_->host() + "/websocket/setup_connect.cgi");
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(NetworkPagesTest, RefusedLoginShowsThePageAndTheTypedTextsLogIn) {
  StartGateway();
  MakePages();
  host_->address = server_->host();

  EXPECT_EQ(plog_->show(), -1);
  EXPECT_TRUE(Mapped(plog_->path()));
  EXPECT_TRUE(host_->prev_enabled);
  EXPECT_EQ(ui_->Call({plog_->password_entry(), "cget", "-show"}), "*");

  // A wrong password: the page stays, without a message.
  SetEntryText(*ui_, plog_->name_entry(), "Café Central");
  SetEntryText(*ui_, plog_->password_entry(), "wrong");
  EXPECT_FALSE(plog_->hide());
  EXPECT_TRUE(Mapped(plog_->path()));

  SetEntryText(*ui_, plog_->password_entry(), "nivar123");
  EXPECT_TRUE(plog_->hide());
  EXPECT_FALSE(Mapped(plog_->path()));
  EXPECT_EQ(host_->snap().Jcmd19.value("plant_name", ""), "Café Central");
  EXPECT_TRUE(Dialogs().empty());

  // Neither entry is ever cleared.
  plog_->hidenops();
  EXPECT_EQ(EntryText(*ui_, plog_->name_entry()), "Café Central");
  EXPECT_EQ(EntryText(*ui_, plog_->password_entry()), "nivar123");
}

TEST_F(NetworkPagesTest, UnreachableGatewayIsReportedWithTheAddressTried) {
  StartGateway();
  MakePages();
  host_->address = server_->host();
  server_->Stop();  // nobody listens there any more

  EXPECT_EQ(plog_->show(), 0);
  EXPECT_FALSE(Mapped(plog_->path()));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), PageLogin::UnreachableText(host_->address));
  EXPECT_NE(Option(Dialogs()[0], "-message").find(host_->address), std::string::npos);
  EXPECT_TRUE(host_->closes().empty());
  ASSERT_FALSE(host_->console().empty());

  // From the login page the same failure keeps the page.
  plog_->hidenops();
  EXPECT_FALSE(plog_->hide());
  EXPECT_EQ(Dialogs().size(), 2u);
}

// A gateway that answers the login but then breaks off or sends what the
// wizard cannot use: the box says which, in a few words, and the wizard
// goes on (back to the selection).
TEST_F(NetworkPagesTest, AFailedLoginSaysWhetherTheGatewayBrokeOffOrAnsweredUnusably) {
  struct Case {
    const char* name;
    sim::WsFaults faults;
    std::string text;  // with the address put in below
  };
  auto faults = [](auto set) {
    sim::WsFaults f;
    set(f);
    return f;
  };
  StartGateway({{"plant_name", ""}, {"plant_password", ""}});
  MakePages();
  host_->address = server_->host();
  const std::string& at = host_->address;
  const Case cases[] = {
      {"absurd chunk_num", faults([](sim::WsFaults& f) { f.chunk_num = std::int64_t{2147483647}; }),
       PageLogin::UnusableText(at, "it announced 2147483647 controller messages")},
      {"garbage controller list", faults([](sim::WsFaults& f) {
         f.commands = {11};
         f.garbage = true;
       }),
       PageLogin::UnusableText(at, "its controller list could not be read")},
      {"garbage login reply", faults([](sim::WsFaults& f) {
         f.commands = {33};
         f.garbage = true;
       }),
       PageLogin::UnusableText(at, "its answer to the login could not be read")},
      {"drops the connection", faults([](sim::WsFaults& f) {
         f.commands = {21};
         f.close_early = true;
       }),
       PageLogin::BrokenOffText(at, "it closed the connection")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->SetFaults(c.faults);
    const std::size_t before = Dialogs().size();
    EXPECT_EQ(plog_->show(), 0);
    EXPECT_FALSE(Mapped(plog_->path()));
    ASSERT_EQ(Dialogs().size(), before + 1);
    EXPECT_EQ(Option(Dialogs().back(), "-title"), "Error");
    EXPECT_EQ(Option(Dialogs().back(), "-message"), c.text);
    EXPECT_TRUE(host_->closes().empty());
  }
  server_->SetFaults({});
  EXPECT_EQ(plog_->show(), 1);  // the gateway itself is fine again
}

// An accepted login whose initial replies cannot be read ends the wizard with
// its fatal error, and the box says which reply it was.
TEST_F(NetworkPagesTest, AnUnreadableReplyAfterTheLoginEndsWithTheFatalErrorInWords) {
  StartGateway({{"plant_name", ""}, {"plant_password", ""}});
  MakePages();
  host_->address = server_->host();
  sim::WsFaults f;
  f.commands = {13};
  f.garbage = true;
  server_->SetFaults(f);
  EXPECT_THROW(plog_->show(), tk::Closing);
  ASSERT_EQ(host_->closes().size(), 1u);
  EXPECT_EQ(host_->closes()[0],
            "error: Fatal Error 2\n\n" +
                PageLogin::UnreadableReplyText(host_->address, "its clock could not be read"));
}

}  // namespace

// --- The whole wizard on the network way --------------------------------------

namespace testing {
namespace {

// The wizard without a USB port, browsing inside the test's own network
// namespace, against the simulated gateway's WebSocket server and its
// announcement.
class NetworkWizardTest : public AppFixture {
 protected:
  bool OfferGateway() const override { return false; }
  bool AutoStart() const override { return false; }
  // The plant members the gateway starts with (its login name and password).
  virtual Json Plant() const { return Json::object(); }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run";
    // Before the fixture starts any thread: threads started later share it.
    if (auto why = sim::EnterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    AppFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Json state = model_->state();
    const Json plant = Plant();
    for (const auto& [key, value] : plant.items()) state["plant"][key] = value;
    std::string err;
    auto model = sim::GatewayModel::FromJson(state, &err);
    ASSERT_TRUE(model) << err;
    net_model_ = std::make_unique<sim::GatewayModel>(std::move(*model));
    ws_server_ = std::make_unique<sim::WsServer>(*net_model_);
    ASSERT_TRUE(ws_server_->Start("127.0.0.1", 0, &err)) << err;
    announcer_ =
        std::make_unique<sim::MdnsAnnouncer>("NIVAR-Demo Bar", "127.0.0.1", ws_server_->port());
    ASSERT_TRUE(announcer_->Start(&err)) << err;

    App::Options options = options_;
    options.browse_network = true;
    app_ = std::make_unique<App>(*ui_, options);
    ASSERT_TRUE(app_->Start());
    ASSERT_EQ(app_->visible, 0);
  }

  void TearDown() override {
    AppFixture::TearDown();
    if (announcer_) announcer_->Stop();
    if (ws_server_) ws_server_->Stop();
  }

  Words ListEntries() { return *ui_->SplitList(ui_->Call({app_->pS->list(), "get", "0", "end"})); }
  // Waits for the browse to list the simulated gateway, and selects it.
  void SelectGateway() {
    ASSERT_TRUE(PumpUntil([&] { return !app_->pS->listadd().empty(); }));
    ASSERT_EQ(ListEntries(), Words{"NIVAR-Demo Bar"});
    ui_->Call({app_->pS->list(), "selection", "set", "0"});
  }
  std::string Selection() { return ui_->Call({app_->pS->list(), "curselection"}); }
  bool AllControllerListsEmpty() {
    for (std::size_t g = 0; g < kPortGroups; ++g)
      if (!app_->p3->statusdev(g).empty()) return false;
    return true;
  }

  std::unique_ptr<sim::GatewayModel> net_model_;
  std::unique_ptr<sim::WsServer> ws_server_;
  std::unique_ptr<sim::MdnsAnnouncer> announcer_;
};

// A gateway that takes the empty plant name and password.
class OpenGatewayWizardTest : public NetworkWizardTest {
 protected:
  Json Plant() const override { return {{"plant_name", ""}, {"plant_password", ""}}; }
};

TEST_F(NetworkWizardTest, NextWithNothingSelectedWarnsAndStays) {
  EXPECT_FALSE(Enabled(app_->b2));
  Next();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(app_->IPselected, "");
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), "Select a device!");
  EXPECT_TRUE(Mapped(app_->pS->path()));
  // The browse goes on: the gateway still turns up.
  SelectGateway();
}

TEST_F(OpenGatewayWizardTest, AcceptedLoginGoesStraightToThePlantPageAndPrevBackToSelection) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->IPselected, ws_server_->host());
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_FALSE(Mapped(app_->pS->path()));
  EXPECT_TRUE(Enabled(app_->b2));
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_NE(Text(app_->p1->device_entry()), "");

  // Prev from the plant page: past the login page to a fresh selection page.
  Prev();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Mapped(app_->p1->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_EQ(Text(app_->p1->device_entry()), "");
  EXPECT_TRUE(ListEntries().empty());
  SelectGateway();
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_NE(Text(app_->p1->device_entry()), "");
}

// Going back to the gateway choice empties the plant page; what was typed
// there is kept for this gateway and offered when it is chosen again.
TEST_F(OpenGatewayWizardTest, EditsLeftOnTheWayBackAreOfferedAtTheNextLogin) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, 1);
  Type(app_->p1->device_entry(), "Drafted device");
  Prev();
  ASSERT_EQ(app_->visible, 0);
  EXPECT_EQ(Text(app_->p1->device_entry()), "");
  EXPECT_FALSE(std::filesystem::is_empty(options_.drafts_root));

  SelectGateway();
  Next();
  ASSERT_TRUE(app_->drafts->offering());
  EXPECT_FALSE(Mapped(app_->p1->path()));
  Invoke(std::string(DraftKeeper::kOfferWindow) + ".buttons.restore");
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_EQ(Text(app_->p1->device_entry()), "Drafted device");
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(NetworkWizardTest, RefusedLoginShowsTheLoginPageAndPrevGoesBackToAnEmptyList) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, -1);
  EXPECT_TRUE(Mapped(app_->plog->path()));
  EXPECT_FALSE(Mapped(app_->pS->path()));
  EXPECT_TRUE(Enabled(app_->b2));
  EXPECT_TRUE(Dialogs().empty());

  Prev();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_TRUE(ListEntries().empty());
  SelectGateway();  // refilled by a new browse
}

TEST_F(NetworkWizardTest, NextOnTheLoginPageLogsInWithTheTypedTexts) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, -1);

  Type(app_->plog->name_entry(), "Café Central");
  Type(app_->plog->password_entry(), "wrong");
  Next();
  EXPECT_EQ(app_->visible, -1);
  EXPECT_TRUE(Mapped(app_->plog->path()));
  EXPECT_TRUE(Dialogs().empty());

  Type(app_->plog->password_entry(), "nivar123");
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_TRUE(Mapped(app_->p1->path()));
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");

  // On to the controllers page, whose list comes over the network, and back.
  Next();
  ASSERT_EQ(app_->visible, 2);
  Next();
  ASSERT_EQ(app_->visible, 3);
  EXPECT_FALSE(AllControllerListsEmpty());
  Prev();
  Prev();
  ASSERT_EQ(app_->visible, 1);

  // Prev from the plant page: the selection page, the plant page's entries
  // emptied and the controller lists cleaned; the login texts stay.
  Prev();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_EQ(Text(app_->p1->name_entry()), "");
  EXPECT_TRUE(AllControllerListsEmpty());
  EXPECT_EQ(Text(app_->plog->password_entry()), "nivar123");

  // The same gateway again: the typed texts log in at once.
  SelectGateway();
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(Text(app_->p1->name_entry()), "Café Central");
}

TEST_F(NetworkWizardTest, TheSavedSessionLogHoldsTheLoginWithItsPasswordMasked) {
  SelectGateway();
  Next();
  ASSERT_EQ(app_->visible, -1);
  Type(app_->plog->name_entry(), "Café Central");
  Type(app_->plog->password_entry(), "nivar123");
  Next();
  ASSERT_EQ(app_->visible, 1);
  for (int page = 2; page <= 6; ++page) Next();
  ASSERT_EQ(app_->visible, 6);

  const std::filesystem::path file = data_ / "session.jsonl";
  Answer(file.string());
  Invoke(app_->p6->save_log_button());
  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  // The login went out and the plant's reply came back, both in the log;
  // the password is in neither.
  EXPECT_NE(log.find(R"(\"cmd\": 33)"), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("\"link\":\"network\""), std::string::npos);
  EXPECT_NE(log.find("plant_password"), std::string::npos);
  EXPECT_EQ(log.find("nivar123"), std::string::npos);
}

TEST_F(NetworkWizardTest, UnreachableGatewayIsReportedAndTheSelectionStays) {
  SelectGateway();
  const std::string address = ws_server_->host();
  ws_server_->Stop();

  Next();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(app_->IPselected, address);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Error");
  EXPECT_EQ(Option(Dialogs()[0], "-message"), PageLogin::UnreachableText(address));
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_FALSE(Mapped(app_->plog->path()));
  EXPECT_FALSE(Enabled(app_->b2));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Demo Bar"});
  EXPECT_EQ(Selection(), "0");
  // The search resumes, so the page's words stay true; the gateway it hears
  // again is not listed twice.
  ASSERT_TRUE(PumpUntil([&] {
    return Cget(app_->pS->lan_note(), "-text").rfind("Searching the local network on ", 0) == 0;
  }));
  EXPECT_EQ(ListEntries(), Words{"NIVAR-Demo Bar"});

  // Next again tries the same gateway.
  Next();
  EXPECT_EQ(app_->visible, 0);
  EXPECT_EQ(Dialogs().size(), 2u);
  EXPECT_FALSE(app_->closing());
}

TEST_F(OpenGatewayWizardTest, TypedAddressLogsInWhenTheGatewayIsNotListed) {
  Type(app_->pS->address_entry(), ws_server_->host());
  Next();
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->IPselected, ws_server_->host());
}

TEST_F(NetworkWizardTest, TheSelectionPageSaysWhatIsGoingOn) {
  EXPECT_EQ(Cget(app_->pS->usb_note(), "-text"), "No gateway on USB.");
  ASSERT_TRUE(PumpUntil([&] {
    return Cget(app_->pS->lan_note(), "-text").rfind("Searching the local network on ", 0) == 0;
  }));
  SelectGateway();
  EXPECT_FALSE(Mapped(app_->pS->hint()));
}

TEST_F(NetworkWizardTest, NextWithAnInvalidTypedAddressSaysItIsNotAnAddress) {
  Type(app_->pS->address_entry(), "192.168.1.300");
  Next();
  EXPECT_EQ(app_->visible, 0);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Option(Dialogs()[0], "-title"), "Warning");
  EXPECT_EQ(Option(Dialogs()[0], "-message"),
            "\"192.168.1.300\" is not a valid address. Type an IPv4 address such as "
            "192.168.1.20, or 192.168.1.20:8080.");
  EXPECT_TRUE(Mapped(app_->pS->path()));
}

TEST_F(NetworkWizardTest, AGatewayThatSendsWhatTheWizardCannotUseIsReportedAndTheSelectionStays) {
  SelectGateway();
  sim::WsFaults f;
  f.chunk_num = std::int64_t{2147483647};
  ws_server_->SetFaults(f);
  Type(app_->plog->name_entry(), "Café Central");
  Type(app_->plog->password_entry(), "nivar123");

  Next();
  EXPECT_EQ(app_->visible, 0);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(
      Option(Dialogs()[0], "-message"),
      PageLogin::UnusableText(ws_server_->host(), "it announced 2147483647 controller messages"));
  EXPECT_TRUE(Mapped(app_->pS->path()));
  EXPECT_EQ(Selection(), "0");
  EXPECT_FALSE(app_->closing());
}

// Ends the test program when an action has not returned after a generous
// while: a frozen window would otherwise hang the run without saying where.
class HangGuard {
 public:
  explicit HangGuard(std::string what)
      : what_(std::move(what)), thread_([this] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, kNeverThisLong, [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what_.c_str());
            std::_Exit(EXIT_FAILURE);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Sends mDNS answers to the group without pause, each for a name never seen
// before, until it is destroyed.
class MdnsFlood {
 public:
  MdnsFlood() : thread_([this] { Run(); }) {}
  ~MdnsFlood() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t sent() const { return sent_; }

 private:
  void Run() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5353);
    group.sin_addr.s_addr = inet_addr("224.0.0.251");
    for (std::uint32_t n = 0; !stop_; ++n) {
      const std::string packet = Answer(n);
      if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&group),
                   sizeof group) > 0)
        ++sent_;
    }
    ::close(fd);
  }

  // A response with one A record for "f<n>.local".
  static std::string Answer(std::uint32_t n) {
    const std::string label = "f" + std::to_string(n);
    std::string p = {0, 0, char(0x84), 0, 0, 0, 0, 1, 0, 0, 0, 0};
    p += char(label.size());
    p += label;
    p += "\x05local";
    p += '\0';
    p += std::string{0, 1, char(0x80), 1, 0, 0, 0, 120, 0, 4, 127, 0, 0, 1};
    return p;
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

TEST_F(OpenGatewayWizardTest, TheWindowAnswersAndNextWorksWhileTheBrowseIsFlooded) {
  MdnsFlood flood;
  ASSERT_TRUE(PumpUntil([&] { return flood.sent() > 1000; }));

  // Posted work and Tk's own timers still run.
  bool posted = false;
  ui_->Post([&] { posted = true; });
  ASSERT_TRUE(PumpUntil([&] { return posted; }));
  bool timer = false;
  const std::string cmd = ui_->NewCommand([&](const Words&) { timer = true; });
  Call({"after", "0", cmd});
  ASSERT_TRUE(PumpUntil([&] { return timer; }));

  // Next ends the flooded browse and logs in at the typed address.
  Type(app_->pS->address_entry(), ws_server_->host());
  {
    HangGuard guard("Next while the browse is flooded");
    Next();
  }
  EXPECT_EQ(app_->visible, 1);
  EXPECT_EQ(app_->IPselected, ws_server_->host());
}

}  // namespace
}  // namespace testing
}  // namespace nivar
