// The files of the embedded store and their formats.
//
//   <store>/active              "name lowest highest" per group, creation order
//   <store>/Groups/<group>/<n>  posting n, raw bytes with CR LF line ends
//   <store>/Mails/<mailbox>/*.msg
//   <store>/log                 one line per ControlAddLog
//   <store>/lock                flock(2) by every writer
//   <store>/mid/index.db        the Message-ID index, SQLite (a rebuildable cache; mid_index.h)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Why a group or mailbox name is refused, or nullopt when it is fine. Names
// must not leave their folder ("", ".", "..", a "/", a leading "."), and
// hold no blank or control character (the active file separates by blanks).
std::optional<std::string> BadStoreName(std::string_view name);

// Why a name is refused for a new group, or nullopt. Besides BadStoreName,
// a group name must be usable as a key of an INI file, where Tavrin keeps
// each group's position: no "=", ";", "[" or "]"; and it follows the news
// conventions: no empty part between dots, no "-" at the start. (An
// existing group with such a name is still read; the run skips it.)
std::optional<std::string> BadGroupName(std::string_view name);

struct GroupMarks {
  std::string name;
  std::int32_t lowest = 1;   // lowest number still present, highest + 1 when none
  std::int32_t highest = 0;  // highest number ever assigned
};

// Parses the active file (LF or CR LF line ends); throws ENewsServer naming
// the line on bad input: not three fields, a bad name, a number outside
// 0..2147483647, a lowest mark below 1 or above highest + 1, a group listed
// twice.
std::vector<GroupMarks> ParseActive(std::string_view text, const std::string& file_name);
std::string FormatActive(const std::vector<GroupMarks>& groups);

// A posting's file name is its number in decimal, nothing else.
std::optional<std::int32_t> PostingNumberOf(std::string_view file_name);

// The posting numbers present in a group folder, ascending. Listing the
// folder costs what the postings cost, whatever numbers the marks claim.
std::vector<std::int32_t> ListPostingNumbers(const std::string& folder);

// Temporary files that writers rename into place start with this.
inline constexpr std::string_view kTempPrefix = ".tmp.";

}  // namespace tavrin
