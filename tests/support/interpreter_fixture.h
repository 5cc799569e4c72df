// An interpreter over a temporary program folder, with a recording UI and
// a recording run host: what a script did is read back from the article,
// the UI calls and the exports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "article/artikel.h"
#include "engine/interpreter.h"
#include "platform/paths.h"
#include "regex/perlre.h"
#include "settings/einstellungen.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class RecordingRunHost final : public RunHost {
 public:
  explicit RecordingRunHost(const std::vector<std::string>& lines) : lines_(lines) {}
  bool ExportArticle(const std::string& pattern, TEinstellungen&) override {
    std::string text;
    for (const auto& line : lines_) text.append(line).append("\r\n");
    exports.push_back({pattern, text});
    return continue_after_export;
  }
  struct Export {
    std::string pattern;
    std::string text;
  };
  std::vector<Export> exports;
  bool continue_after_export = true;

 private:
  const std::vector<std::string>& lines_;
};

class InterpreterFixture {
 public:
  InterpreterFixture()
      : paths(dir.Path(), "tavrin", dir.File("config")),
        host(lines),
        engine(ui, article, regex, paths, host, lines, 7) {
    settings.IniFileName = dir.File("tavrin.ini");
    settings.WinIniFileName = dir.File("config/win.ini");
  }

  // Writes the script (LF or CR LF lines) and runs it over the posting.
  void Run(const std::string& script, const std::string& posting = "Subject: s\r\n\r\nbody\r\n") {
    dir.Write("tavrin.def", script);
    lines = SplitLines(posting);
    engine.ProcessArticle(lines, settings);
  }
  // The debugger messages, in order.
  std::vector<std::string> Errors() const {
    std::vector<std::string> messages;
    for (const auto& v : ui.debugger_views) messages.push_back(v.message);
    return messages;
  }

  TempDir dir;
  ProgramPaths paths;
  RecordingUi ui;
  TArtikel article;
  RegexContext regex;
  TEinstellungen settings;
  std::vector<std::string> lines;
  RecordingRunHost host;
  Interpreter engine;
};

}  // namespace tavrin::testing
