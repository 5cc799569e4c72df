/*
 * Checks where the program looks for its files, by resolving paths from a made-up Environment
 * instead of the real one. ProgramPaths::Resolve takes the home option and that environment, and
 * the other paths follow from its result. The main split is between an installed program, which
 * uses the XDG folders, and one run from a build tree, which keeps its store in its home.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Leaves installed and xdg_data_home at their defaults; the test for an installed program sets
// them itself. The executable is fixed, so a home of /opt/tavrin/bin means that nothing else chose
// one.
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
  // The option wins over the environment's /b, and its trailing slash is dropped.
  EXPECT_EQ(ProgramPaths::Resolve("/a/", Env("/b", std::nullopt)).Home(), "/a");
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, Env("/b", std::nullopt)).Home(), "/b");
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, Env(std::nullopt, std::nullopt)).Home(), "/opt/tavrin/bin");
}

TEST(ProgramPathsTest, ProgramFilesCarryTheExecutableName) {
  const auto paths = ProgramPaths::Resolve("/h", Env(std::nullopt, std::nullopt));
  // The name comes from the executable, not from the home /h, and the .ini and .def files are
  // named after it.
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

// IniPath differs from InHome for bare names only: tools.ini goes to the config folder, while a
// name with a folder in it is still taken from the home and an absolute path stays as it is.
TEST(ProgramPathsTest, BareIniNamesLiveInTheConfigFolder) {
  const auto paths = ProgramPaths::Resolve("/h", Env(std::nullopt, "/xdg"));
  EXPECT_EQ(paths.IniPath("tools.ini"), "/xdg/tavrin/tools.ini");
  EXPECT_EQ(paths.IniPath("sub/tools.ini"), "/h/sub/tools.ini");
  EXPECT_EQ(paths.IniPath("/etc/tools.ini"), "/etc/tools.ini");
}

TEST(ProgramPathsTest, AnInstalledProgramLivesInTheXdgFolders) {
  Environment env = Env(std::nullopt, "/xdg");
  env.executable = "/usr/bin/tavrin";
  env.installed = true;
  env.xdg_data_home = "/data";
  const auto installed = ProgramPaths::Resolve(std::nullopt, env);
  EXPECT_EQ(installed.Home(), "/xdg/tavrin");
  EXPECT_EQ(installed.ScriptFile(), "/xdg/tavrin/tavrin.def");
  EXPECT_EQ(installed.StoreFolder(), "/data/tavrin/spool");
  EXPECT_EQ(installed.ServerStateFolder(), "/data/tavrin/nntp-state");
  EXPECT_EQ(installed.LockFile(), "/xdg/tavrin/tavrin.lock");
  // --home and $TAVRIN_HOME choose the script, not the store.
  env.tavrin_home = "/t";
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, env).Home(), "/t");
  EXPECT_EQ(ProgramPaths::Resolve("/h", env).StoreFolder(), "/data/tavrin/spool");
  // Unset or relative XDG variables fall back to the folders below $HOME.
  env.xdg_config_home = "rel";
  env.xdg_data_home.reset();
  env.tavrin_home.reset();
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, env).Home(), "/home/u/.config/tavrin");
  EXPECT_EQ(ProgramPaths::Resolve(std::nullopt, env).StoreFolder(), "/home/u/.local/share/tavrin/spool");
  // The folder passed in counts only for a program that is not installed, so "." has no effect
  // here; below, a build tree program turns "/t/" into /t/spool.
  EXPECT_EQ(DefaultStoreFolder(env, "."), "/home/u/.local/share/tavrin/spool");
}

TEST(ProgramPathsTest, ABuildTreeProgramKeepsItsStoreInTheHome) {
  const Environment env = Env(std::nullopt, "/xdg");
  EXPECT_EQ(ProgramPaths::Resolve("/h", env).StoreFolder(), "/h/spool");
  EXPECT_EQ(ProgramPaths::Resolve("/h", env).ServerStateFolder(), "/h/nntp-state");
  EXPECT_EQ(DefaultStoreFolder(env, "/t/"), "/t/spool");
}

TEST(ProgramPathsTest, AProgramInABinFolderCountsAsInstalled) {
  EXPECT_TRUE(IsInstalledProgramFolder("/home/u/.local/bin"));
  EXPECT_TRUE(IsInstalledProgramFolder("/usr/bin/"));
  EXPECT_FALSE(IsInstalledProgramFolder(::testing::TempDir()));
}

TEST(ProgramPathsTest, RelativeHomeBecomesAbsolute) {
  const auto paths = ProgramPaths::Resolve("rel/dir", Env(std::nullopt, std::nullopt));
  // The folder in front depends on where the tests are started, so only the leading slash and the
  // given part are checked.
  EXPECT_EQ(paths.Home().front(), '/');
  EXPECT_NE(paths.Home().find("rel/dir"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
