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
  explicit RecordingRunHost(const std::string& lines) : lines_(lines) {}
  ActionResult ExportArticle(const std::string& pattern, TEinstellungen&) override {
    exports.push_back({pattern, Text()});
    actions.push_back("export " + pattern);
    return {continue_after_action, action_error};
  }
  ActionResult CopyArticle(const std::string& group, TEinstellungen&) override {
    actions.push_back("copy " + group);
    texts.push_back(Text());
    return {continue_after_action, action_error};
  }
  ActionResult ReplaceArticle(TEinstellungen&) override {
    actions.push_back("replace");
    texts.push_back(Text());
    return {continue_after_action, action_error};
  }
  void TouchGroups(const std::string& pattern) override { actions.push_back("touch " + pattern); }
  // Programs as "open DOCUMENT | ARG | ARG": each argument as the program gets it.
  int StartDocument(bool print, const std::string& document, const std::vector<std::string>& arguments) override {
    actions.push_back(std::string(print ? "print " : "open ") + document + Joined(arguments));
    return start_result;
  }
  bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override {
    actions.push_back("run-and-wait " + program + Joined(arguments));
    return start_result > 32;
  }

  struct Export {
    std::string pattern;
    std::string text;
  };
  std::vector<Export> exports;
  std::vector<std::string> actions;  // in order, as "export PATTERN", "copy GROUP", ...
  std::vector<std::string> texts;    // the composed posting of each copy and replace
  bool continue_after_action = true;
  std::string action_error;
  int start_result = 42;

 private:
  std::string Text() const { return lines_; }
  static std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += " | " + a;
    return text;
  }
  const std::string& lines_;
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
    lines = posting;
    MakeCrLf(lines);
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
  // The posting as the framework hands it over, and as actions compose it.
  std::string lines;
  RecordingRunHost host;
  Interpreter engine;
};

}  // namespace tavrin::testing
