// Why a store or a news server did not store a posting (or kept the old one
// beside a new text), worded for the store tool and the server logs
// (English) and for what Tavrin shows the user (German, to follow a
// message after ": ").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

struct Refusal {
  enum class Kind : std::uint8_t {
    kNone,
    kNoSuchGroup,          // subject: the group
    kNoGroupOfNewsgroups,  // none of its Newsgroups field is there
    kEmpty,
    kDuplicate,            // subject: the Message-ID; detail: the groups that hold it, ", " between
    kNoSpace,              // detail: the system's error
    kBadGroupName,         // subject: the name; detail: why, in English
    kServerAnswer,         // subject: the command; detail: the server's reply line
    kCancelNotCarriedOut,  // subject: the Message-ID
    kOldStays,             // subject: the old Message-ID; detail: the new one; cause: why
    kOther,                // detail: the text, as a backend gave it
  };
  Kind kind = Kind::kNone;
  std::string subject;
  std::string detail;
  std::vector<Refusal> cause;  // at most one: what this one came of

  bool Empty() const { return kind == Kind::kNone; }
  std::string English() const;
  std::string German() const;
};

}  // namespace tavrin
