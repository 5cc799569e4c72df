/*
 * Tables of exact input and output for the helpers that treat a posting as one string: line-end
 * repair, header field lookup, the header edits made before a transfer, and finding the
 * Message-ID. The rows share no state. What they have in common is the header's limit: it ends at
 * the first empty line, and a field-like line in the body neither counts nor changes.
 */
#include "server/posting_text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// CR LF is one line end, and any other CR or LF is one by itself, so "a\r\r\nb" has two. A missing
// last line end is added, even to an empty text.
TEST(NormalizeToCrLfTest, Table) {
  const struct {
    // std::string with a given length keeps the embedded NUL, where a plain literal would stop.
    // The 9 bytes become 10 because LF grows to CR LF.
    std::string in, out;
  } rows[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},   // LF then a lone CR: two line ends
      {"a\r\r\nb", "a\r\n\r\nb\r\n"},
      {"no end", "no end\r\n"},
      {"", "\r\n"},
      {std::string("nul\0byte\n", 9), std::string("nul\0byte\r\n", 10)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(NormalizeToCrLf(r.in), r.out);
  }
}

TEST(HeaderFieldValueTest, Table) {
  const std::string posting =
      "From: a@b\r\nmessage-id:   <x@y>  \r\nNewsgroups: de.test, alt.test ,,de.x\r\n\r\nMessage-ID: <body@z>\r\n";
  // The name matches in any case, and blanks on both sides of the value go.
  EXPECT_EQ(HeaderFieldValue(posting, "Message-ID"), "<x@y>");
  EXPECT_EQ(HeaderFieldValue(posting, "from"), "a@b");
  EXPECT_EQ(HeaderFieldValue(posting, "Subject"), "");
  EXPECT_EQ(HeaderFieldValue("Subject: a\n\nMessage-ID: <b>\n", "Message-ID"), "");  // only the header counts
  // The colon must follow the name at once, so "Message-IDs" is no match; a blank after the colon
  // is optional.
  EXPECT_EQ(HeaderFieldValue("Message-IDs: <no>\nMessage-ID:<yes>\n", "Message-ID"), "<yes>");
  // The empty entry between the two commas is dropped, which leaves three groups.
  EXPECT_EQ(NewsgroupsOf(posting), (std::vector<std::string>{"de.test", "alt.test", "de.x"}));
  EXPECT_TRUE(NewsgroupsOf("Subject: x\n\n").empty());
  // A folded field names the groups of all its lines; only the first field counts.
  EXPECT_EQ(NewsgroupsOf("Newsgroups: de.a,\r\n de.b,\r\n\tde.c\r\nNewsgroups: de.d\r\n\r\n"),
            (std::vector<std::string>{"de.a", "de.b", "de.c"}));
}

TEST(EditHeaderForTransferTest, Table) {
  const std::string posting =
      "Path: a!b\r\nNewsgroups: de.x,\r\n de.y\r\nXref: h de.x:1\r\nSubject: \xe4\r\n\r\nXref: body\r\n.dot\r\n";
  const struct {
    const char* what;
    // In order: the one new group (empty keeps the field), the names of fields to drop, and whole
    // lines to append to the header.
    TransferEdit edit;
    std::string out;
  } rows[] = {
      {"nothing to do", {}, posting},
      {"a folded Newsgroups becomes the one group, in its place",
       {"de.copy", {}, {}},
       "Path: a!b\r\nNewsgroups: de.copy\r\nXref: h de.x:1\r\nSubject: \xe4\r\n\r\nXref: body\r\n.dot\r\n"},
      {"dropped fields go from the header only",
       {"", {"xref", "PATH"}, {"Path: not-for-mail"}},
       "Newsgroups: de.x,\r\n de.y\r\nSubject: \xe4\r\nPath: not-for-mail\r\n\r\nXref: body\r\n.dot\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(EditHeaderForTransfer(posting, r.edit), r.out);
  }
  // With no Newsgroups field to replace, the new one goes last in the header, before the empty
  // line if there is one.
  EXPECT_EQ(EditHeaderForTransfer("Subject: s\r\n\r\nb\r\n", {"g", {}, {}}), "Subject: s\r\nNewsgroups: g\r\n\r\nb\r\n");
  EXPECT_EQ(EditHeaderForTransfer("Subject: s\r\n", {"g", {}, {}}), "Subject: s\r\nNewsgroups: g\r\n");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// The one rule for a posting's Message-ID, over its text and over its lines.
TEST(MessageIdOfTest, TheFirstFieldUnfoldedAndTrimmed) {
  const struct {
    std::string text, mid;
    // Empty means no field at all. A bare "Message-ID:" is found, though its ID is empty.
    std::string field;  // the field's lines, as MessageIdPlace gives them
  } rows[] = {
      {"Message-ID: <a@x>\r\n\r\nb\r\n", "<a@x>", "Message-ID: <a@x>\r\n"},
      {"message-id:<b@x>  \n\nb\n", "<b@x>", "message-id:<b@x>  \n"},
      {"Subject: s\rMessage-ID:<own@x>\rMessage-ID: <victim@y>\r\rb\r", "<own@x>", "Message-ID:<own@x>\r"},
      {"Message-ID:\r\n\t<folded@x>\r\nSubject: s\r\n\r\nb\r\n", "<folded@x>", "Message-ID:\r\n\t<folded@x>\r\n"},
      {"Message-IDs: <no@x>\r\nX-Message-ID: <no@x>\r\n\r\nb\r\n", "", ""},
      {"Subject: s\r\n\r\nMessage-ID: <body@x>\r\n", "", ""},
      {"Message-ID:", "", "Message-ID:"},
  };
  for (const auto& [text, mid, field] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MessageIdOf(text), mid);
    const FieldPlace place = MessageIdPlace(text);
    EXPECT_EQ(place.found, !field.empty());
    // The range takes in continuation lines and the last line end; when nothing is found it must
    // be empty.
    EXPECT_EQ(text.substr(place.start, place.end - place.start), field);
  }
}

// Unlike NormalizeToCrLf, MakeCrLf leaves an empty text empty.
TEST(MakeCrLfTest, OnlyATextThatNeedsItIsRewritten) {
  const struct {
    std::string text, expected;
  } rows[] = {
      {"", ""},
      {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"a\r\rb\r\n", "a\r\n\r\nb\r\n"},
      {"a\n\rb\r\n", "a\r\n\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    // MakeCrLf changes its argument, and the rows are const.
    std::string made = text;
    MakeCrLf(made);
    EXPECT_EQ(made, expected);
  }
}

}  // namespace
}  // namespace tavrin
