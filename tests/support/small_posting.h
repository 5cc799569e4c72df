// A short posting for end-to-end tests: a From, a Newsgroups, a Subject and
// a Message-ID <id@example.org>, CR LF lines, and one body line.
#pragma once

#include <string>

namespace tavrin::testing {

inline std::string SmallPosting(const std::string& groups, const std::string& subject, const std::string& id,
                                const std::string& body = "Text") {
  return "From: a@example.org\r\nNewsgroups: " + groups + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
         "@example.org>\r\n\r\n" + body + "\r\n";
}

}  // namespace tavrin::testing
