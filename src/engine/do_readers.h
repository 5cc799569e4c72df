// What each Do command (and the Insert and Delete statements that take
// numbers) reads after its keywords, apart from what it then
// does: the run reads with them before it acts, and the check of a script
// reads with them in its sandbox (dry_reader.h), so both report the
// same faults of the text in the same words. A reader reports through the
// engine's report hook and returns false where its command stops; what
// only a value can make wrong (an empty pattern, no "*" in a file name) is
// left to the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/string_utils.h"

namespace tavrin {

class EngineState;

// The parameters of Do Open, Print and Exec: the text as written (for
// messages) and the arguments split along the script's literal text only.
struct ProgramParameters {
  std::string text;
  std::vector<std::string> arguments;
};

struct ShowInfoArgs {
  std::string message, caption;
};
bool ReadShowInfo(EngineState& engine, std::string_view text, ShowInfoArgs& args);

struct WriteArgs {
  bool ini = false;  // IniStr; otherwise Textfile
  std::string file, section, key, value;  // a text file's content is the value
};
bool ReadWrite(EngineState& engine, std::string_view text, WriteArgs& args);

// One string: Export as, Copy to Group, Touch (which also wants nothing
// after it); text is left after it, for the command's own reports.
bool ReadExportPattern(EngineState& engine, std::string_view& text, std::string& pattern);
bool ReadCopyGroup(EngineState& engine, std::string_view text, std::string& group);
bool ReadTouchPattern(EngineState& engine, std::string_view& text, std::string& pattern);

// Define Counter: names, and for each comma beyond the first after a name
// an empty place (a separator).
bool ReadCounterNames(EngineState& engine, std::string_view text, std::vector<std::optional<std::string>>& names);
bool ReadCounterIncrement(EngineState& engine, std::string_view text, std::string& name, std::string& sub_name);

bool ReadSortHeader(EngineState& engine, std::string_view text, std::string_view& fields);
bool ReadRepair(EngineState& engine, std::string_view text);

struct ConvertArgs {
  enum class Kind { kQPHeader, kQPBody, kOEBeginBug, kOEKillFalseReBug, kBoxQuotes } kind = Kind::kQPHeader;
  double box_quote = 0;
};
bool ReadConvert(EngineState& engine, std::string_view text, ConvertArgs& args);

struct ReplaceArgs {
  ReplaceMode mode = ReplaceMode::kAll;
  std::string search, replacement, variable;
  int area = 0, from = -1, to = -1;
};
bool ReadReplace(EngineState& engine, std::string_view text, ReplaceArgs& args);

// Do Open / Do Print: a document, then ", parameters".
bool ReadDocument(EngineState& engine, std::string_view text, bool print, std::string& document,
                  ProgramParameters& parameters);
struct ExecArgs {
  bool wait = false;
  std::string program;
  ProgramParameters parameters;
};
bool ReadExec(EngineState& engine, std::string_view text, ExecArgs& args);

// Insert BodyLine n = value; Delete Bodylines [from] a to b; Delete Bodyline n.
bool ReadInsertBodyLine(EngineState& engine, std::string_view text, double& line, std::string& value);
bool ReadDeleteBodyLines(EngineState& engine, std::string_view text, double& first, double& last);
bool ReadDeleteBodyLine(EngineState& engine, std::string_view text, double& line);

// The value of Set and Append when one follows on the line: "from" a file
// name, or (after an optional ":" or "=") a string expression. A missing
// expression is reported in the run's words.
struct ValueArgs {
  bool from = false;
  std::string value;  // the file name after "from"
  std::string_view rest;  // what the reading left
};
bool ReadValue(EngineState& engine, std::string_view text, ValueArgs& args);

struct DeleteBetweenArgs {
  bool first = false, delimiters = false, with_replacement = false;
  std::string re1, re2, replacement;
  std::string_view rest;  // what the reading left, for the command's report
};
// Delete between first|last re1, re2, delimiters [, replacement]. Which
// pattern must not be empty is the command's to tell: a value decides.
bool ReadDeleteBetween(EngineState& engine, std::string_view text, DeleteBetweenArgs& args);

}  // namespace tavrin
