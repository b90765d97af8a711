// The stop requests on Windows: a console control handler for a program with
// a console, and a hidden window on a thread of its own for the session's end
// and a polite close, which reach a program without a console (the windowed
// wizard) only as window messages.

#include <windows.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "app/stop_signals.h"

namespace nivar {

namespace {

// After a console's close, a logoff or a shutdown Windows ends the process
// once the handler returns (or after about 5 s); the end gets this long to
// save the draft and close the window first.
constexpr int kEndWaitMs = 4000;
constexpr wchar_t kWindowClass[] = L"NivarStopSignals";
// Tells the hidden window's thread to end.
constexpr UINT kQuitMessage = WM_APP + 1;

// The handler's only way to its StopSignals; one at a time owns it.
std::atomic<StopSignals*> g_owner{nullptr};

}  // namespace

struct StopSignals::Watcher {
  std::thread thread;
  std::atomic<HWND> window{nullptr};
  HANDLE ready = nullptr;

  static BOOL WINAPI OnConsoleEvent(DWORD event);
  static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM w, LPARAM l);
  // Ends the wizard and, when the system ends the process right after,
  // waits for it.
  static void EndFor(int sig, bool wait);
};

void StopSignals::Watcher::EndFor(int sig, bool wait) {
  StopSignals* owner = g_owner.load();
  if (!owner) return;
  owner->Stop(sig);
  if (wait) owner->WaitDetached(kEndWaitMs);
}

BOOL WINAPI StopSignals::Watcher::OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      EndFor(SIGINT, false);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EndFor(SIGTERM, true);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK StopSignals::Watcher::OnMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the session may end; the end comes with WM_ENDSESSION
    case WM_ENDSESSION:
      if (w) EndFor(SIGTERM, true);
      return 0;
    case WM_CLOSE:  // taskkill without /f, and other polite closes
      EndFor(SIGTERM, false);
      return 0;
    case kQuitMessage:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

StopSignals::StopSignals() : watcher_(std::make_unique<Watcher>()) {
  g_owner.store(this);
  SetConsoleCtrlHandler(Watcher::OnConsoleEvent, TRUE);
  Watcher& w = *watcher_;
  w.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w.thread = std::thread([&w] {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Watcher::OnMessage;
    wc.hInstance = module;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);  // fails harmlessly when a previous StopSignals registered it
    // A top-level window, never shown: message-only windows do not get the
    // session's end.
    const HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                        nullptr, module, nullptr);
    w.window.store(window);
    if (w.ready) SetEvent(w.ready);
    if (!window) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  });
  // The window is there before the program goes on, so a session that ends
  // early is seen.
  if (w.ready) WaitForSingleObject(w.ready, INFINITE);
}

StopSignals::~StopSignals() {
  Watcher& w = *watcher_;
  SetConsoleCtrlHandler(Watcher::OnConsoleEvent, FALSE);
  if (const HWND window = w.window.load()) PostMessageW(window, kQuitMessage, 0, 0);
  if (w.thread.joinable()) w.thread.join();
  g_owner.store(nullptr);
  if (w.ready) CloseHandle(w.ready);
}

}  // namespace nivar
