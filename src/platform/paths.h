// The program folder ("home"), the per-user configuration folder, and how
// file names given by settings and scripts are resolved.
//
// The home is, in this order: --home DIR, $TAVRIN_HOME, the folder of the
// executable. Files that belong to the program sit in the home and carry the
// executable's name: <home>/tavrin.ini, <home>/tavrin.def. The per-user
// folder $XDG_CONFIG_HOME/tavrin (default ~/.config/tavrin) holds win.ini and
// every INI file named without a folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// What the process environment says; collected once by the main block so
// that the rules below stay pure and testable.
struct Environment {
  std::optional<std::string> tavrin_home;      // $TAVRIN_HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
  std::optional<std::string> home;             // $HOME
  std::string executable;                      // absolute path of the running program

  static Environment FromProcess();
};

// The path without trailing "/" (the root "/" stays).
std::string WithoutTrailingSlashes(std::string path);

class ProgramPaths {
 public:
  // Throws EFileError when no home can be determined.
  static ProgramPaths Resolve(const std::optional<std::string>& home_option, const Environment& env);

  ProgramPaths(std::string home, std::string program_name, std::string config_folder);

  const std::string& Home() const { return home_; }
  // The executable's file name without extension ("tavrin").
  const std::string& ProgramName() const { return program_name_; }
  const std::string& ConfigFolder() const { return config_folder_; }

  std::string IniFile() const;     // <home>/<program>.ini
  std::string ScriptFile() const;  // <home>/<program>.def
  std::string WinIni() const;      // <config>/win.ini

  // A name beginning with "/" as it is; anything else relative to the home.
  std::string InHome(std::string_view name) const;
  // An INI file name: without any "/" it lives in the config folder,
  // otherwise as InHome.
  std::string IniPath(std::string_view name) const;

  // Creates the config folder (and its parents) if missing; throws EFileError.
  void EnsureConfigFolder() const;

 private:
  std::string home_;
  std::string program_name_;
  std::string config_folder_;
};

}  // namespace tavrin
