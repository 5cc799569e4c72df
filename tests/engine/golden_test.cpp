// The language features end to end: each folder under tests/scripts/<feature>/
// is one case with
//   script.def    the script (other files of the folder are in the program
//                 folder too, for includes and "from")
//   input.txt     the posting
//   expected.txt  the posting as an export would write it after the run
//   reports.txt   what the user was shown, one line each:
//                 "error <file>:<line>: <message>" (the script errors),
//                 "info <caption>: <text>", "article <caption>",
//                 then the run host's actions ("export <pattern>",
//                 "copy <group>", "replace", "touch <pattern>", "open ...")
//                 and the counter list ("counter <text>=<count>")
// Texts are compared with LF line ends; a CR LF inside a shown text is
// written as "\n". Debugger answers are "skip the line" throughout.
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "engine/script_trace.h"
#include "platform/file_io.h"
#include "support/interpreter_fixture.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string WithLf(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      out += "\\n";
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Reports(const testing::InterpreterFixture& f) {
  std::string reports;
  std::size_t debugger = 0;
  for (const auto& call : f.ui.calls) {
    if (call.kind == "Debugger") {
      const DebuggerView& v = f.ui.debugger_views[debugger++];
      std::string message = OneLine(v.message);
      // The program folder is a fresh temporary one in every run.
      for (std::size_t at = message.find(f.dir.Path()); at != std::string::npos; at = message.find(f.dir.Path())) {
        message.replace(at, f.dir.Path().size(), "<home>");
      }
      reports += "error " + fs::path(v.script_file).filename().string() + ":" + std::to_string(v.line_number) + ": " +
                 message + "\n";
    } else if (call.kind == "Info") {
      reports += "info " + call.caption + ": " + OneLine(call.text) + "\n";
    } else if (call.kind == "Article") {
      reports += "article " + call.caption + "\n";
    }
  }
  for (std::string a : f.host.actions) {
    // Relative names reach the host resolved against the program folder.
    for (std::size_t at = a.find(f.dir.Path()); at != std::string::npos; at = a.find(f.dir.Path())) {
      a.replace(at, f.dir.Path().size(), "<home>");
    }
    reports += a + "\n";
  }
  for (const auto& c : f.settings.Counters) reports += "counter " + c.Text + "=" + std::to_string(c.Count) + "\n";
  return reports;
}

// Case files may be written in UTF-8, as editors write them; the engine
// sees Windows-1252, as it does with a UTF-8 script.
std::string CaseFile(const fs::path& path) {
  const auto text = ReadFileIfExists(path.string());
  if (!text) return {};
  return ExternalTextTo1252(*text);
}

std::vector<fs::path> Cases() {
  std::vector<fs::path> cases;
  for (const auto& entry : fs::recursive_directory_iterator(TAVRIN_SCRIPT_CASES)) {
    if (entry.is_regular_file() && entry.path().filename() == "script.def") cases.push_back(entry.path().parent_path());
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

// The case's script as tavrin.def and its other files into the program folder.
void CopyCaseFiles(const fs::path& folder, testing::InterpreterFixture& f) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "expected.txt" || name == "reports.txt" || name == "input.txt") continue;
    fs::copy_file(entry.path(), f.dir.File(name == "script.def" ? "tavrin.def" : name));
  }
}

struct CaseResult {
  std::string written;  // the posting after the run
  std::string reports;
};

// The case's script over its posting, traced into trace when one is given.
CaseResult RunCase(const fs::path& folder, ScriptTrace* trace) {
  testing::InterpreterFixture f;
  f.engine.SetTrace(trace);
  CopyCaseFiles(folder, f);
  f.lines = CaseFile(folder / "input.txt");
  MakeCrLf(f.lines);
  f.engine.ProcessArticle(f.lines, f.settings);
  f.article.ComposeOutput(f.lines);
  CaseResult result;
  for (const auto& line : SplitLines(f.lines)) result.written.append(line).append("\n");
  result.reports = Reports(f);
  return result;
}

class GoldenScriptTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(GoldenScriptTest, RunsAsExpected) {
  const fs::path folder = GetParam();
  const auto [written, reports] = RunCase(folder, nullptr);
  if (std::getenv("TAVRIN_GOLDEN_WRITE") != nullptr) {
    // For a new case: write what the run did, then read it through before
    // it is committed.
    std::ofstream(folder / "expected.txt", std::ios::binary) << Cp1252ToUtf8(written);
    if (!reports.empty()) std::ofstream(folder / "reports.txt", std::ios::binary) << Cp1252ToUtf8(reports);
  }
  EXPECT_EQ(written, WithLf(CaseFile(folder / "expected.txt")));
  EXPECT_EQ(reports, WithLf(CaseFile(folder / "reports.txt")));
}

// A trace, even of every variable read, watches and changes nothing.
TEST_P(GoldenScriptTest, ATraceChangesNothing) {
  const fs::path folder = GetParam();
  std::ostringstream out;
  ScriptTrace trace(out, TraceLevel::kValues);
  const CaseResult traced = RunCase(folder, &trace);
  trace.Flush();
  EXPECT_EQ(traced.written, WithLf(CaseFile(folder / "expected.txt")));
  EXPECT_EQ(traced.reports, WithLf(CaseFile(folder / "reports.txt")));
  EXPECT_NE(out.str().find(".def:"), std::string::npos) << out.str();
}

// The check of the same script (--check) finds no error that the run does
// not report at the same line in the same words. A block fault in a part
// the run never reaches is the check's alone.
TEST_P(GoldenScriptTest, CheckFindsOnlyWhatTheRunReports) {
  static const std::set<std::string> kUnreached = {
      "subs/params tavrin.def:9: Kein \"End sub\" f\xfcr \"Sub Change(%v%, Var %target%)\"",
  };
  const fs::path folder = GetParam();
  testing::InterpreterFixture f;
  CopyCaseFiles(folder, f);
  f.engine.CheckScript();
  std::set<std::string> run_errors;
  std::istringstream run(WithLf(CaseFile(folder / "reports.txt")));
  for (std::string line; std::getline(run, line);) {
    if (line.starts_with("error ")) run_errors.insert(line);
  }
  const std::string name = folder.parent_path().filename().string() + "/" + folder.filename().string();
  std::istringstream checked(Reports(f));
  for (std::string line; std::getline(checked, line);) {
    if (!line.starts_with("error ") || kUnreached.contains(name + " " + line.substr(6))) continue;
    EXPECT_TRUE(run_errors.contains(line)) << "the check alone says: " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenScriptTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.parent_path().filename().string() + "_" +
                                              info.param.filename().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tavrin
