// GoogleTest's thread start signal for the MinGW toolchain's win32 thread
// model, which has no std::mutex or std::condition_variable for GoogleTest's
// own version. Force-included into GoogleTest and the test programs, which
// then take this one (GTEST_HAS_NOTIFICATION_). A manual-reset event does
// the same job.
#ifndef QZ_TESTS_WIN32_GTEST_NOTIFICATION_H
#define QZ_TESTS_WIN32_GTEST_NOTIFICATION_H

#ifdef __cplusplus
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing
#endif  // __cplusplus

#endif  // QZ_TESTS_WIN32_GTEST_NOTIFICATION_H
