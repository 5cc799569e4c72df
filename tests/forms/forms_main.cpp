// The dialog tests run headless: Qt's offscreen platform with a screen of
// 1920 x 1080, one QApplication for the whole binary, and a config folder of
// their own (the dialogs remember their layout there).
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv) {
  char folder[] = "/tmp/tavrin-forms-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string screens = std::string(folder) + "/screens.json";
  std::ofstream(screens) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                            R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return status;
}
