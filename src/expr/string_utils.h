// Text routines that statements and article functions share: comma lists,
// names, mail addresses, 8-bit to 7-bit, %...% substitution, line
// conversion, and the regex-driven replace and delete-between engines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/hooks.h"

namespace tavrin {

class RegexCache;
class StrEvaluator;
class TArtikel;
class TPerlre;

struct ListItem {
  bool more = false;
  std::string item;
};
// Takes the item before the first comma (trimmed) and leaves the rest (trimmed).
ListItem TakeListItem(std::string_view& text);

// A run of "-", digits, letters A-Z/a-z and "_" from the front of text (trimmed
// first); text keeps what follows, untrimmed.
bool ReadName(std::string_view& text, std::string& name);

std::string BuildAddress(std::string_view name, std::string_view address);

struct AddressParts {
  std::string address;
  std::string name;
  std::string first_name;
};
// Splits "addr (Name)", "Name <addr>", "<addr>" or a bare address, with the
// shared caseless regex.
AddressParts SplitAddress(std::string_view text, TPerlre& shared_regex);

std::string To7Bit(std::string_view text);

// What the text helpers need of the rest of the system.
struct TextContext {
  StrEvaluator& strings;
  TPerlre& shared_regex;  // caseless
  RegexCache* regex_cache;
  TArtikel& article;
  std::function<bool(const std::string& name)> var_defined;
  std::function<std::string(const std::string& name)> get_var;
  std::function<void(const std::string& name, const std::string& value)> set_var;
  ErrorHook report;
};

std::string SubstituteVars(std::string_view text, TextContext& ctx);
std::string ConvertLine(const std::string& line, bool body_text, bool substitute, TextContext& ctx);

enum class ReplaceMode { kAll = 0, kFirst = 1, kLast = 2 };
struct ReplaceResult {
  bool changed = false;
  std::string result;
};
ReplaceResult RegexReplaceText(std::string_view text, std::string_view pattern, std::string_view replacement,
                               ReplaceMode mode, RegexCache* cache);

// Areas: 0 body, 1 signature, 3 header, 4 first part header, 6 a variable.
// from and to count lines from 1; -1 is no bound.
void ReplaceInList(std::string_view pattern, std::string_view replacement, ReplaceMode mode, int area,
                   const std::string& variable, int from, int to, TextContext& ctx);

bool DeleteBetween(bool first, std::string_view start_pattern, std::string_view end_pattern, bool delete_delimiters,
                   bool with_replacement, const std::string& replacement, TextContext& ctx);

}  // namespace tavrin
