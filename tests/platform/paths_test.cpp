#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

Environment Env(std::optional<std::string> tavrin_home, std::optional<std::string> xdg,
                std::optional<std::string> home = "/home/u") {
  Environment env;
  env.tavrin_home = std::move(tavrin_home);
  env.xdg_config_home = std::move(xdg);
  env.home = std::move(home);
  env.executable = "/opt/tavrin/bin/tavrin";
  return env;
}

TEST(ProgramPathsTest, HomeComesFromOptionThenEnvironmentThenExecutable) {
  EXPECT_EQ(ProgramPaths::Resolve("/a/", Env("/b", std::nullopt)).Home(), "/a");
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, Env("/b", std::nullopt)).Home(), "/b");
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, Env(std::nullopt, std::nullopt)).Home(), "/opt/tavrin/bin");
}

TEST(ProgramPathsTest, ProgramFilesCarryTheExecutableName) {
  const auto paths = ProgramPaths::Resolve("/h", Env(std::nullopt, std::nullopt));
  EXPECT_EQ(paths.ProgramName(), "tavrin");
  EXPECT_EQ(paths.IniFile(), "/h/tavrin.ini");
  EXPECT_EQ(paths.ScriptFile(), "/h/tavrin.def");
  EXPECT_EQ(paths.InHome("ups1.msg"), "/h/ups1.msg");
  EXPECT_EQ(paths.InHome("sub/x.inc"), "/h/sub/x.inc");
  EXPECT_EQ(paths.InHome("/abs/x.inc"), "/abs/x.inc");
}

TEST(ProgramPathsTest, ConfigFolderFollowsXdg) {
  EXPECT_EQ(ProgramPaths::Resolve("/h", Env(std::nullopt, "/xdg")).WinIni(), "/xdg/tavrin/win.ini");
  EXPECT_EQ(ProgramPaths::Resolve("/h", Env(std::nullopt, std::nullopt)).WinIni(),
            "/home/u/.config/tavrin/win.ini");
  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  EXPECT_EQ(ProgramPaths::Resolve("/h", Env(std::nullopt, "rel")).ConfigFolder(), "/home/u/.config/tavrin");
}

TEST(ProgramPathsTest, BareIniNamesLiveInTheConfigFolder) {
  const auto paths = ProgramPaths::Resolve("/h", Env(std::nullopt, "/xdg"));
  EXPECT_EQ(paths.IniPath("tools.ini"), "/xdg/tavrin/tools.ini");
  EXPECT_EQ(paths.IniPath("sub/tools.ini"), "/h/sub/tools.ini");
  EXPECT_EQ(paths.IniPath("/etc/tools.ini"), "/etc/tools.ini");
}

TEST(ProgramPathsTest, RelativeHomeBecomesAbsolute) {
  const auto paths = ProgramPaths::Resolve("rel/dir", Env(std::nullopt, std::nullopt));
  EXPECT_EQ(paths.Home().front(), '/');
  EXPECT_NE(paths.Home().find("rel/dir"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
