// The dialog at the screen's scale: at 96, 144 and 192 pixels per inch the
// picture is the drawing made for that scale, as large against the dialog as
// at 96 and in the middle of its box.
//
// Wine takes the scale from "LogPixels" in HKCU\Control Panel\Desktop when a
// process starts, the same for every monitor; it sends no WM_DPICHANGED, so
// the dialog's move to a monitor of another scale (per-monitor v2) rests on
// Microsoft's documentation alone. So does the blur that Windows gives a
// program without a DPI declaration: Wine lays every program out at the
// scale, declared or not.
#include <string>

#include "tests/driver/scenario_support.h"

namespace {

constexpr char kDesktopKey[] = "Control Panel\\Desktop";

// Sets the machine's scale for the processes started from now on, and puts
// the value it had back.
class ScreenScale : public SetupScenario {
 protected:
  void SetUp() override {
    SetupScenario::SetUp();
    saved_ = ReadRegistryValue(HKEY_CURRENT_USER, kDesktopKey, "LogPixels");
  }
  void TearDown() override {
    SetupScenario::TearDown();
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    if (saved_.present) {
      RegSetValueExA(key, "LogPixels", 0, saved_.type, reinterpret_cast<const BYTE*>(saved_.bytes.data()),
                     static_cast<DWORD>(saved_.bytes.size()));
    } else {
      RegDeleteValueA(key, "LogPixels");
    }
    RegCloseKey(key);
  }
  bool SetPixelsPerInch(DWORD pixels_per_inch) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    const bool set = RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pixels_per_inch),
                                    sizeof pixels_per_inch) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
  }
  RegistryValue saved_ = {};
};

// A control's rectangle in the dialog's client coordinates.
RECT ControlRect(HWND dialog, int control_id) {
  RECT rect = {};
  HWND control = GetDlgItem(dialog, control_id);
  if (control == nullptr) return rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST_F(ScreenScale, ThePictureIsDrawnForTheScaleAndAsLargeAsTheDialog) {
  const struct {
    DWORD pixels_per_inch;
    int width;  // the drawing made for the scale
    int height;
  } cases[] = {{96, 205, 154}, {144, 308, 231}, {192, 410, 308}};
  double ratio_at_96 = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels_per_inch << " pixels per inch");
    ASSERT_TRUE(SetPixelsPerInch(c.pixels_per_inch));
    StartAndFindDialog(TestSetup());
    const HWND dialog = run_.dialog;
    HWND picture = GetDlgItem(dialog, IDC_PICTURE);
    ASSERT_NE(nullptr, picture);
    RECT client;
    ASSERT_TRUE(GetClientRect(picture, &client));
    EXPECT_EQ(c.width, client.right - client.left);
    EXPECT_EQ(c.height, client.bottom - client.top);

    // The OK button (62, 216, 100 x 18 dialog units) gives the dialog's
    // scale: the picture keeps its size against it, and its middle is the
    // middle of its box (39, 55, 137 x 95).
    const RECT ok = ControlRect(dialog, IDC_OK_BUTTON);
    const double unit_x = (ok.right - ok.left) / 100.0, unit_y = (ok.bottom - ok.top) / 18.0;
    ASSERT_GT(unit_x, 0);
    const double ratio = (client.right - client.left) / static_cast<double>(ok.right - ok.left);
    if (c.pixels_per_inch == 96) ratio_at_96 = ratio;
    EXPECT_NEAR(ratio, ratio_at_96, ratio_at_96 * 0.15) << "the picture against the OK button";
    const RECT shown = ControlRect(dialog, IDC_PICTURE);
    EXPECT_NEAR((shown.left + shown.right) / 2.0, ok.left + (39 + 137 / 2.0 - 62) * unit_x, 4 + unit_x);
    EXPECT_NEAR((shown.top + shown.bottom) / 2.0, ok.top + (55 + 95 / 2.0 - 216) * unit_y, 4 + unit_y);
    ExitAndExpectCodeZero(&run_);
    EndSetup(&run_);
  }
}

}  // namespace
