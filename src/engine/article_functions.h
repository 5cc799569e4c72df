// The article's part of the script language: the string and numeric
// functions that read the posting (registered by the interpreter at start,
// after the built-in ones), and the two helpers of the header assignment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expr/hooks.h"

namespace tavrin {

class TArtikel;

// Splits "Name: value" (or "Name=value" when the line has no colon). False,
// with name and value untouched, for an empty line, one beginning with a
// blank, or one without a usable separator.
bool ParseHeaderAssignment(std::string_view line, std::string& name, std::string& value);

// Reports every character of a header name outside codes 33..128, once per
// character; the check goes on after each report.
void CheckHeaderName(const std::string& name, const ErrorHook& report);

// "Full Body", "Full raw Header without X, Y" and the rest: the part of the
// article that the words at the front of rest name, which they leave.
std::string FullText(std::string_view& rest, const TArtikel& article, const ErrorHook& report);
// The words FullText reads after "Full", each form as it may be written.
std::vector<std::string_view> FullForms();

// "First" and "Last" of a comma list or a list of <message-ids>.
std::string FirstOfList(const std::string& s);
std::string LastOfList(const std::string& s);

}  // namespace tavrin
