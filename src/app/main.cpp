// tavrin: runs the user's script over every new posting of the news store.
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "app/command_line.h"
#include "app/run_framework.h"
#include "article/artikel.h"
#include "engine/process_article.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "regex/perlre.h"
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
  const char* server_env = std::getenv("TAVRIN_SERVER");
  const std::string url = options.server ? *options.server : (server_env != nullptr ? server_env : "");
  SteadyTickClock clock;
  RegexContext regex;
  TArtikel article;
  ToolRun run(
      paths, ui, clock, regex.Cache, [&] { return OpenNewsServer(url, paths.InHome("spool")); },
      [&](std::vector<std::string>& lines, TEinstellungen& settings) { ProcessArticle(article, lines, settings); });
  const auto finish_run = [&] {
    ui.SetTitle("Fertig!");
    return true;
  };
  try {
    return run.RunMain(finish_run);
  } catch (const EProgramEnd& end) {
    return end.ExitStatus();
  }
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
