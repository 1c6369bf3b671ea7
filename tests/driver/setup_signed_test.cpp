// A setup file signed after packing (with the build's throw-away test
// certificate) installs exactly the payload, as the unsigned one does.
//
// Wine checks no Authenticode signature and has no SmartScreen or UAC
// prompt that shows the publisher, so this shows only that the installer
// reads its archive in front of the certificate table; that the signature
// holds is checked with osslsigncode (scripts/check-signed-setup.py).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

using SignedSetup = SetupScenario;

TEST_F(SignedSetup, InstallsExactlyThePayload) {
  const std::string signed_setup = WindowsPathFromEnvironment("QZ_E2E_SIGNED_SETUP");
  ASSERT_FALSE(signed_setup.empty()) << "QZ_E2E_SIGNED_SETUP is not set";
  StartAndFindDialog(signed_setup);
  if (HasFatalFailure()) return;
  const HWND dialog = run_.dialog;
  for (int box : {IDC_GERMAN_BOX, IDC_ENGLISH_BOX, IDC_ADDITIONAL_BOX}) SetBox(dialog, box, 1);
  SetBox(dialog, IDC_START_MENU_BOX, 0);
  SetBox(dialog, IDC_DESKTOP_BOX, 0);
  const std::string target = Folder() + "\\Polaxenor";
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);

  std::vector<std::string> expected = FilesBelow(TestPayloadFolder());
  std::vector<std::string> installed = FilesBelow(target);
  std::sort(expected.begin(), expected.end());
  std::sort(installed.begin(), installed.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, installed);
  for (const std::string& name : expected) {
    std::string packed, actual;
    ASSERT_TRUE(ReadWholeFile(TestPayloadFolder() + "\\" + name, &packed)) << name;
    ASSERT_TRUE(ReadWholeFile(target + "\\" + name, &actual)) << name;
    EXPECT_EQ(packed, actual) << name;
  }
}

}  // namespace
