// The program folder ("home"), the per-user configuration folder, and how
// file names given by settings and scripts are resolved.
//
// The home is, in this order: --home DIR, $TAVRIN_HOME, then, for a program
// run from its build tree or an unpacked folder, the folder of the
// executable; for an installed program (one in a "bin" folder, or in a
// folder the user may not write, such as /usr/bin) the per-user folder
// $XDG_CONFIG_HOME/tavrin (default ~/.config/tavrin). Files that belong to
// the program sit in the home and carry the executable's name:
// <home>/tavrin.ini, <home>/tavrin.def. The per-user folder also holds
// win.ini and every INI file named without a folder.
//
// The data folder holds the embedded store ("spool") and a news server's
// state: the home for a program run from its folder, and
// $XDG_DATA_HOME/tavrin (default ~/.local/share/tavrin) for an installed one,
// whatever the home, so that --home and $TAVRIN_HOME choose a script and
// its settings, not the store.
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
  std::optional<std::string> xdg_data_home;    // $XDG_DATA_HOME
  std::optional<std::string> home;             // $HOME
  std::string executable;                      // absolute path of the running program
  bool installed = false;                      // see IsInstalledProgramFolder

  static Environment FromProcess();
};

// Whether a program in this folder counts as installed: the folder is
// named "bin" (a cmake --install or package layout, also under ~/.local, and
// /usr/bin for root) or the user may not write to it.
bool IsInstalledProgramFolder(const std::string& folder);

// The data folder (see above): the XDG one for an installed program, else
// portable_home.
std::string DataFolderFor(const Environment& env, const std::string& portable_home);

// The embedded store a program uses when no server is named:
// <data folder>/spool.
std::string DefaultStoreFolder(const Environment& env, const std::string& portable_home);

// The path without trailing "/" (the root "/" stays).
std::string WithoutTrailingSlashes(std::string path);

class ProgramPaths {
 public:
  // Throws EFileError when no home can be determined.
  static ProgramPaths Resolve(const std::optional<std::string>& home_option, const Environment& env);

  // An empty data folder is the home (a program run from its folder).
  ProgramPaths(std::string home, std::string program_name, std::string config_folder, std::string data_folder = "");

  const std::string& Home() const { return home_; }
  // The executable's file name without extension ("tavrin").
  const std::string& ProgramName() const { return program_name_; }
  const std::string& ConfigFolder() const { return config_folder_; }
  const std::string& DataFolder() const { return data_folder_; }
  std::string StoreFolder() const { return data_folder_ + "/spool"; }
  std::string ServerStateFolder() const { return data_folder_ + "/nntp-state"; }
  // One run at a time per home: the lock file <home>/<program>.lock.
  std::string LockFile() const;

  std::string IniFile() const;     // <home>/<program>.ini, unless another was set
  // The same paths with the settings (and the groups' positions) in
  // another file: a script's test case runs with a copy of its own.
  ProgramPaths WithSettingsFile(std::string ini_file) const;
  std::string ScriptFile() const;  // <home>/<program>.def
  std::string WinIni() const;      // <config>/win.ini
  // The posting whose actions a killed run had begun: <home>/<program>.redo.
  std::string RedoFile() const;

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
  std::string data_folder_;
  std::string ini_file_;  // empty: <home>/<program>.ini
};

}  // namespace tavrin
