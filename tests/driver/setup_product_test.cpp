// The build's own setup.exe, the sample product behind the stub (enciphered
// with the build's archive password when one is set): a person installs it
// with the dialog's defaults and finds every file of the product as staged.
#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

using ProductSetupFile = SetupScenario;

TEST_F(ProductSetupFile, InstallsEveryStagedFile) {
  const std::string product = ProductFolder();
  if (product.empty()) GTEST_SKIP() << "no sample product staged (QZ_PRODUCT_DIR is empty)";
  const std::vector<std::string> names = FilesBelow(product);
  ASSERT_FALSE(names.empty()) << product;

  const std::string target = Folder() + "\\Polaxenor";
  StartAndFindDialog(ProductSetup());
  const HWND dialog = run_.dialog;
  ExpectLanguageBoxes(dialog, {1, 1, 1});
  SetBox(dialog, IDC_START_MENU_BOX, 0);
  SetBox(dialog, IDC_DESKTOP_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string staged;
    std::string installed;
    ASSERT_TRUE(ReadWholeFile(product + "\\" + name, &staged));
    ASSERT_TRUE(ReadWholeFile(target + "\\" + name, &installed)) << "not installed";
    EXPECT_TRUE(staged == installed) << "installed with other contents";
  }
  EXPECT_EQ(names.size(), FilesBelow(target).size()) << "files the product does not have";
}

}  // namespace
