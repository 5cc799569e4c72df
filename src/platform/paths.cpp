/*
 * Turns the process environment and an optional home folder into the paths a program uses.
 * FromProcess reads the variables and the executable's link once; Resolve then picks the home,
 * config and data folders from that snapshot, and the accessors join file names to them. Only the
 * lookup of a user without a home variable, the writability test, making the home absolute and
 * creating the config folder ask the system again.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

#include "platform/error.h"

namespace tavrin {
namespace {

std::optional<std::string> NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Cuts at the last dot only: "tool-1.2" gives "tool-1". A dot in first place is kept, so ".tool"
// stays whole instead of becoming empty.
std::string StemOf(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "tavrin" : name;
}

std::string UserHome(const Environment& env) {
  if (env.home) return *env.home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it is absolute, else the default
// below the user's home.
std::string XdgFolder(const std::optional<std::string>& variable, const Environment& env, const char* fallback) {
  // front() needs a non-empty string. NonEmptyVariable guarantees that for FromProcess; an
  // Environment filled by hand must keep to it too.
  if (variable && variable->front() == '/') return WithoutTrailingSlashes(*variable);
  const std::string home = WithoutTrailingSlashes(UserHome(env));
  // With "/" as home the prefix is dropped, which gives "/.config" and not "//.config".
  return (home == "/" ? "" : home) + fallback;
}

// $XDG_DATA_HOME/tavrin, default ~/.local/share/tavrin.
std::string UserDataFolder(const Environment& env) {
  return XdgFolder(env.xdg_data_home, env, "/.local/share") + "/tavrin";
}

}  // namespace

bool IsInstalledProgramFolder(const std::string& folder) {
  // The slashes go first because filename() of "/usr/bin/" is empty and would not match "bin".
  if (std::filesystem::path(WithoutTrailingSlashes(folder)).filename() == "bin") return true;
  // access() also fails for a folder that does not exist, so such a folder counts as installed.
  return ::access(folder.c_str(), W_OK) != 0;
}

std::string DataFolderFor(const Environment& env, const std::string& portable_home) {
  return env.installed ? UserDataFolder(env) : WithoutTrailingSlashes(portable_home);
}

std::string DefaultStoreFolder(const Environment& env, const std::string& portable_home) {
  return DataFolderFor(env, portable_home) + "/spool";
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Environment Environment::FromProcess() {
  Environment env;
  env.tavrin_home = NonEmptyVariable("TAVRIN_HOME");
  env.xdg_config_home = NonEmptyVariable("XDG_CONFIG_HOME");
  env.xdg_data_home = NonEmptyVariable("XDG_DATA_HOME");
  env.home = NonEmptyVariable("HOME");
  std::error_code ec;
  // With the error code an unreadable link gives an empty path instead of an exception; installed
  // then stays false and Resolve needs a home from the option or the variable.
  env.executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  env.installed = !env.executable.empty() &&
                  IsInstalledProgramFolder(std::filesystem::path(env.executable).parent_path().string());
  return env;
}

ProgramPaths ProgramPaths::Resolve(const std::optional<std::string>& home_option, const Environment& env) {
  const std::string config_folder = XdgFolder(env.xdg_config_home, env, "/.config") + "/tavrin";
  std::string home;
  if (home_option && !home_option->empty()) {
    home = *home_option;
  } else if (env.tavrin_home) {
    home = *env.tavrin_home;
  } else if (env.installed) {
    home = config_folder;
  } else if (!env.executable.empty()) {
    home = std::filesystem::path(env.executable).parent_path().string();
  } else {
    throw EFileError("Der Programmordner ist unbekannt: /proc/self/exe nicht lesbar; bitte --home angeben");
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(home, ec);
  // Normalizing is purely textual: "/a/b/../c/" becomes "/a/c/", whose last slash the next step
  // removes. If no absolute path can be formed, the home stays as given.
  if (!ec) home = absolute.lexically_normal().string();
  home = WithoutTrailingSlashes(home);
  const std::string program = env.executable.empty() ? "tavrin" : StemOf(env.executable);
  return ProgramPaths(home, program, config_folder, DataFolderFor(env, home));
}

// An empty data_folder copies the member home_, since the parameter home has been moved from by
// then. This relies on home_ being declared before data_folder_.
ProgramPaths::ProgramPaths(std::string home, std::string program_name, std::string config_folder,
                           std::string data_folder)
    : home_(std::move(home)),
      program_name_(std::move(program_name)),
      config_folder_(std::move(config_folder)),
      data_folder_(data_folder.empty() ? home_ : std::move(data_folder)) {}

std::string ProgramPaths::IniFile() const { return ini_file_.empty() ? InHome(program_name_ + ".ini") : ini_file_; }
// Only IniFile() changes in the copy; the script, redo and lock files still come from the same
// home.
ProgramPaths ProgramPaths::WithSettingsFile(std::string ini_file) const {
  ProgramPaths paths = *this;
  paths.ini_file_ = std::move(ini_file);
  return paths;
}
std::string ProgramPaths::ScriptFile() const { return InHome(program_name_ + ".def"); }
std::string ProgramPaths::WinIni() const { return config_folder_ + "/win.ini"; }
std::string ProgramPaths::RedoFile() const { return InHome(program_name_ + ".redo"); }
std::string ProgramPaths::LockFile() const { return InHome(program_name_ + ".lock"); }

std::string ProgramPaths::InHome(std::string_view name) const {
  if (!name.empty() && name.front() == '/') return std::string(name);
  if (home_ == "/") return "/" + std::string(name);
  return home_ + "/" + std::string(name);
}

// Any slash counts: "x.ini" goes to the config folder, "./x.ini" to the home.
std::string ProgramPaths::IniPath(std::string_view name) const {
  if (name.find('/') == std::string_view::npos) return config_folder_ + "/" + std::string(name);
  return InHome(name);
}

void ProgramPaths::EnsureConfigFolder() const {
  std::error_code ec;
  std::filesystem::create_directories(config_folder_, ec);
  // An existing folder sets no error, so repeated calls are harmless.
  if (ec) throw EFileError("Kann Ordner \"" + config_folder_ + "\" nicht anlegen: " + ec.message());
}

}  // namespace tavrin
