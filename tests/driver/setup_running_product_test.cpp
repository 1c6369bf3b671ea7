// Running product windows (class "QZ Polaxenor") when setup starts: each
// receives WM_DESTROY once, before the dialog shows, also one that takes its
// time over it; windows that will not go away do not keep the dialog from
// coming up, and are not sent the message again.
#include <atomic>

#include "tests/driver/scenario_support.h"

namespace {

constexpr char kProductClass[] = "QZ Polaxenor";
constexpr UINT kQuitNow = WM_APP + 1;
constexpr int kMostWindows = 2;

// What the stand-in product windows saw; one scenario at a time.
struct ProductWindowLog {
  bool obeys_destroy;       // ends its thread on WM_DESTROY, as the product does
  DWORD destroy_takes_ms;   // how long each WM_DESTROY keeps the window busy
  DWORD closes_after_ms;    // how long it goes on taking messages before it ends
  int window_count;
  HWND windows[kMostWindows];
  std::atomic<int> destroys_received[kMostWindows];
  std::atomic<int> destroys_while_dialog_visible;
  std::atomic<bool> ending;  // the thread's own DestroyWindow calls are under way
  HANDLE ready;
};
ProductWindowLog product_log;

LRESULT CALLBACK ProductWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && !product_log.ending) {
    for (int i = 0; i < product_log.window_count; ++i) {
      if (product_log.windows[i] == window) ++product_log.destroys_received[i];
    }
    const HWND dialog = FindWindowA("#32770", kDialogTitle);
    if (dialog != nullptr && IsWindowVisible(dialog)) ++product_log.destroys_while_dialog_visible;
    if (product_log.destroy_takes_ms != 0) Sleep(product_log.destroy_takes_ms);
    if (product_log.obeys_destroy && product_log.closes_after_ms != 0) {
      SetTimer(window, 1, product_log.closes_after_ms, nullptr);
    } else if (product_log.obeys_destroy) {
      PostQuitMessage(0);
    }
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(window, 1);
    PostQuitMessage(0);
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
  for (int i = 0; i < product_log.window_count; ++i) {
    product_log.windows[i] = CreateWindowA(kProductClass, "QZ Polaxenor (stand-in)", WS_OVERLAPPEDWINDOW, 0, 0,
                                           200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
  }
  SetEvent(product_log.ready);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  product_log.ending = true;
  for (int i = 0; i < product_log.window_count; ++i) {
    if (product_log.windows[i] != nullptr) DestroyWindow(product_log.windows[i]);
  }
  UnregisterClassA(kProductClass, window_class.hInstance);
  return 0;
}

struct ProductCase {
  const char* name;
  int windows;
  bool obeys_destroy;
  DWORD destroy_takes_ms;
  DWORD closes_after_ms;
};

void PrintTo(const ProductCase& test_case, std::ostream* out) { *out << test_case.name; }

class RunningProduct : public SetupScenario, public ::testing::WithParamInterface<ProductCase> {
 protected:
  void StartProductWindows(const ProductCase& product) {
    product_log.obeys_destroy = product.obeys_destroy;
    product_log.destroy_takes_ms = product.destroy_takes_ms;
    product_log.closes_after_ms = product.closes_after_ms;
    product_log.window_count = product.windows;
    for (int i = 0; i < kMostWindows; ++i) {
      product_log.windows[i] = nullptr;
      product_log.destroys_received[i] = 0;
    }
    product_log.destroys_while_dialog_visible = 0;
    product_log.ending = false;
    product_log.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, ProductWindowThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread_);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(product_log.ready, kDriverWaitMs));
    for (int i = 0; i < product.windows; ++i) {
      ASSERT_NE(nullptr, product_log.windows[i]) << "cannot make a window of class " << kProductClass;
    }
    ASSERT_NE(nullptr, FindWindowA(kProductClass, nullptr));
  }

  void TearDown() override {
    if (thread_ != nullptr) {
      for (int i = 0; i < product_log.window_count; ++i) {
        if (IsWindow(product_log.windows[i])) PostMessageA(product_log.windows[i], kQuitNow, 0, 0);
      }
      WaitForSingleObject(thread_, kDriverWaitMs);
      CloseHandle(thread_);
      CloseHandle(product_log.ready);
    }
    SetupScenario::TearDown();
  }

  HANDLE thread_ = nullptr;
};

TEST_P(RunningProduct, EachWindowGetsOneDestroyBeforeTheDialogShows) {
  const ProductCase& product = GetParam();
  StartProductWindows(product);
  StartAndFindDialog(TestSetup());
  for (int i = 0; i < product.windows; ++i) {
    EXPECT_EQ(1, product_log.destroys_received[i].load()) << "window " << i;
  }
  EXPECT_EQ(0, product_log.destroys_while_dialog_visible.load());
  if (product.obeys_destroy) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, kDriverWaitMs)) << "the product kept running";
    EXPECT_EQ(nullptr, FindWindowA(kProductClass, nullptr));
  } else {
    // Setup gave up on them after its bound and showed its dialog.
    for (int i = 0; i < product.windows; ++i) EXPECT_TRUE(IsWindow(product_log.windows[i])) << "window " << i;
  }
  ExpectTexts(run_.dialog, kEnglishTexts);
}

std::string ProductCaseName(const ::testing::TestParamInfo<ProductCase>& info) { return info.param.name; }

const ProductCase kProducts[] = {
    {"WindowThatCloses", 1, true, 0, 0},
    // Longer over WM_DESTROY than a quick send would wait, and a while longer
    // taking messages before it ends (a product putting its documents away).
    {"SlowWindowThatCloses", 1, true, 300, 700},
    {"WindowThatStays", 1, false, 0, 0},
    {"TwoSlowWindowsThatStay", 2, false, 300, 0},
};
INSTANTIATE_TEST_SUITE_P(Products, RunningProduct, ::testing::ValuesIn(kProducts), ProductCaseName);

}  // namespace
