// A running product window (class "QZ Polaxenor") when setup starts: it
// receives WM_DESTROY before the dialog shows, and a window that will not go
// away does not keep the dialog from coming up.
#include <atomic>

#include "tests/driver/scenario_support.h"

namespace {

constexpr char kProductClass[] = "QZ Polaxenor";
constexpr UINT kQuitNow = WM_APP + 1;

// What the stand-in product window saw. One window at a time.
struct ProductWindowLog {
  bool obeys_destroy;  // ends its thread on WM_DESTROY, as the product does
  std::atomic<int> destroys_received;
  std::atomic<int> destroys_while_dialog_visible;
  std::atomic<bool> ending;  // the window's own DestroyWindow is under way
  HWND window;
  HANDLE ready;
};
ProductWindowLog product_log;

LRESULT CALLBACK ProductWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && !product_log.ending) {
    ++product_log.destroys_received;
    const HWND dialog = FindWindowA("#32770", kDialogTitle);
    if (dialog != nullptr && IsWindowVisible(dialog)) ++product_log.destroys_while_dialog_visible;
    if (product_log.obeys_destroy) PostQuitMessage(0);
    return 0;
  }
  if (message == kQuitNow) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

DWORD WINAPI ProductWindowThread(LPVOID) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = ProductWindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kProductClass;
  RegisterClassA(&window_class);
  product_log.window = CreateWindowA(kProductClass, "QZ Polaxenor (stand-in)", WS_OVERLAPPEDWINDOW,
                                     0, 0, 200, 100, nullptr, nullptr, window_class.hInstance,
                                     nullptr);
  SetEvent(product_log.ready);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  product_log.ending = true;
  if (product_log.window != nullptr) DestroyWindow(product_log.window);
  UnregisterClassA(kProductClass, window_class.hInstance);
  return 0;
}

class RunningProduct : public SetupScenario {
 protected:
  void StartProductWindow(bool obeys_destroy) {
    product_log.obeys_destroy = obeys_destroy;
    product_log.destroys_received = 0;
    product_log.destroys_while_dialog_visible = 0;
    product_log.ending = false;
    product_log.window = nullptr;
    product_log.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, ProductWindowThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread_);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(product_log.ready, kDriverWaitMs));
    ASSERT_NE(nullptr, product_log.window) << "cannot make a window of class " << kProductClass;
    ASSERT_EQ(product_log.window, FindWindowA(kProductClass, nullptr));
  }

  void TearDown() override {
    if (thread_ != nullptr) {
      if (IsWindow(product_log.window)) PostMessageA(product_log.window, kQuitNow, 0, 0);
      WaitForSingleObject(thread_, kDriverWaitMs);
      CloseHandle(thread_);
      CloseHandle(product_log.ready);
    }
    SetupScenario::TearDown();
  }

  HANDLE thread_ = nullptr;
};

TEST_F(RunningProduct, ReceivesDestroyBeforeDialogShows) {
  StartProductWindow(true);
  StartAndFindDialog(TestSetup());
  EXPECT_GE(product_log.destroys_received.load(), 1);
  EXPECT_EQ(0, product_log.destroys_while_dialog_visible.load());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, kDriverWaitMs)) << "the product kept running";
  EXPECT_EQ(nullptr, FindWindowA(kProductClass, nullptr));
  ExpectTexts(run_.dialog, kEnglishTexts);
}

TEST_F(RunningProduct, WindowThatStaysDoesNotHoldTheDialog) {
  StartProductWindow(false);
  StartAndFindDialog(TestSetup());
  // Setup kept trying for a while, then gave up and showed its dialog.
  EXPECT_GE(product_log.destroys_received.load(), 2);
  EXPECT_EQ(0, product_log.destroys_while_dialog_visible.load());
  EXPECT_TRUE(IsWindow(product_log.window));
  ExpectTexts(run_.dialog, kEnglishTexts);
}

}  // namespace
