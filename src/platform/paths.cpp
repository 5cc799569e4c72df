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

}  // namespace

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Environment Environment::FromProcess() {
  Environment env;
  env.tavrin_home = NonEmptyVariable("TAVRIN_HOME");
  env.xdg_config_home = NonEmptyVariable("XDG_CONFIG_HOME");
  env.home = NonEmptyVariable("HOME");
  std::error_code ec;
  env.executable = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  return env;
}

ProgramPaths ProgramPaths::Resolve(const std::optional<std::string>& home_option, const Environment& env) {
  std::string home;
  if (home_option && !home_option->empty()) {
    home = *home_option;
  } else if (env.tavrin_home) {
    home = *env.tavrin_home;
  } else if (!env.executable.empty()) {
    home = std::filesystem::path(env.executable).parent_path().string();
  } else {
    throw EFileError("Der Programmordner ist unbekannt: /proc/self/exe nicht lesbar; bitte --home angeben");
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(home, ec);
  if (!ec) home = absolute.lexically_normal().string();
  // XDG: a relative XDG_CONFIG_HOME is invalid and must be ignored.
  std::string config_base = env.xdg_config_home && env.xdg_config_home->front() == '/'
                                ? *env.xdg_config_home
                                : UserHome(env) + "/.config";
  const std::string program = env.executable.empty() ? "tavrin" : StemOf(env.executable);
  return ProgramPaths(WithoutTrailingSlashes(home), program, WithoutTrailingSlashes(config_base) + "/tavrin");
}

ProgramPaths::ProgramPaths(std::string home, std::string program_name, std::string config_folder)
    : home_(std::move(home)), program_name_(std::move(program_name)), config_folder_(std::move(config_folder)) {}

std::string ProgramPaths::IniFile() const { return InHome(program_name_ + ".ini"); }
std::string ProgramPaths::ScriptFile() const { return InHome(program_name_ + ".def"); }
std::string ProgramPaths::WinIni() const { return config_folder_ + "/win.ini"; }

std::string ProgramPaths::InHome(std::string_view name) const {
  if (!name.empty() && name.front() == '/') return std::string(name);
  if (home_ == "/") return "/" + std::string(name);
  return home_ + "/" + std::string(name);
}

std::string ProgramPaths::IniPath(std::string_view name) const {
  if (name.find('/') == std::string_view::npos) return config_folder_ + "/" + std::string(name);
  return InHome(name);
}

void ProgramPaths::EnsureConfigFolder() const {
  std::error_code ec;
  std::filesystem::create_directories(config_folder_, ec);
  if (ec) throw EFileError("Kann Ordner \"" + config_folder_ + "\" nicht anlegen: " + ec.message());
}

}  // namespace tavrin
