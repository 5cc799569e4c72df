// tavrin: runs the user's script over every new posting of the news store.
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "app/command_line.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "server/news_server.h"
#include "settings/einstellungen.h"
#include "ui/console_ui.h"

namespace tavrin {
namespace {

constexpr const char* kVersion = "1.22";

ConsoleOptions ConsoleOptionsFor(const CommandLine& options) {
  ConsoleOptions console;
  console.interactive = ::isatty(STDIN_FILENO) == 1;
  console.progress_line = ::isatty(STDERR_FILENO) == 1;
  console.on_error = options.on_error;
  if (const char* editor = std::getenv("VISUAL"); editor != nullptr && *editor != '\0') {
    console.editor = editor;
  } else if (const char* ed = std::getenv("EDITOR"); ed != nullptr && *ed != '\0') {
    console.editor = ed;
  }
  return console;
}

int Run(const CommandLine& options) {
  if (options.ui == UiChoice::kGui) {
    std::cerr << "tavrin: --gui: this build of tavrin has no dialogs; use --console\n";
    return kExitUsage;
  }
  ConsoleUi ui(std::cin, std::cout, std::cerr, ConsoleOptionsFor(options));
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  if (!FileExists(paths.ScriptFile())) {
    ui.ShowMessage("Keine Tavrin.def vorhanden => Abbruch");
    return kExitNoScript;
  }
  const char* server_env = std::getenv("TAVRIN_SERVER");
  const std::string url = options.server ? *options.server : (server_env != nullptr ? server_env : "");
  const std::unique_ptr<NewsServer> server = OpenNewsServer(url, paths.InHome("spool"));
  TEinstellungen settings;
  settings.IniFileName = paths.IniFile();
  settings.WinIniFileName = paths.WinIni();
  settings.Load();
  return kExitOk;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  using namespace tavrin;
  const CommandLineResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "tavrin: " << parsed.error << "\nTry 'tavrin --help' for more information.\n";
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << UsageText();
    return kExitOk;
  }
  if (parsed.options.version) {
    std::cout << "Tavrin " << kVersion << "\n";
    return kExitOk;
  }
  try {
    return Run(parsed.options);
  } catch (const TavrinError& e) {
    std::cerr << Cp1252ToUtf8(e.what()) << " (" << e.Kind() << ")\n";
    return kExitRunError;
  } catch (const std::exception& e) {
    std::cerr << Cp1252ToUtf8(e.what()) << " (Exception)\n";
    return kExitRunError;
  }
}
