// The dialog tests run headless: Qt's offscreen platform with a screen of
// 1920 x 1080 (TAVRIN_TEST_SCREEN=WxH gives another), one QApplication for
// the whole binary, and a config folder of their own (the dialogs remember
// their layout there).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv) {
  char folder[] = "/tmp/tavrin-forms-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string screens = std::string(folder) + "/screens.json";
  int width = 1920, height = 1080;
  if (const char* size = std::getenv("TAVRIN_TEST_SCREEN")) std::sscanf(size, "%dx%d", &width, &height);
  std::ofstream(screens) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": )" << width
                         << R"(, "height": )" << height << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return status;
}
