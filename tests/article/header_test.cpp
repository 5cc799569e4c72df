/*
 * Checks how THeader normalizes field names, finds and replaces "Name: value" entries, keeps stray
 * line breaks out of them and reports a bad index. Make fills a header through Add, so the entries
 * in these tables take the same way in as a caller's. A lookup by name gives an index, -1 when
 * nothing matches, while access by index throws EListError when out of range.
 */
#include "article/header.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

THeader Make(std::initializer_list<const char*> entries) {
  THeader h;
  for (const char* e : entries) h.Add(e);
  return h;
}

TEST(THeaderTest, NormalizeName) {
  EXPECT_EQ(THeader::NormalizeName("Subject"), "Subject: ");
  EXPECT_EQ(THeader::NormalizeName(" Subject: "), "Subject: ");
  EXPECT_EQ(THeader::NormalizeName("X-Foo:"), "X-Foo: ");
  try {
    THeader::NormalizeName(" \t ");
    FAIL() << "no error";
  } catch (const EHeaderName& e) {
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the
    // "be" would become part of the escape.
    EXPECT_EQ(std::string(e.what()), "\xdc" "bergebener Headername ist leer!");
  }
  THeader h;
  EXPECT_THROW(h.IndexOf(""), EHeaderName);
  EXPECT_THROW(h.SetValue("", "x"), EHeaderName);
}

TEST(THeaderTest, IndexOfNeedsColonAndBlank) {
  // The colon must follow the name directly and a blank must follow the colon, unless the entry
  // ends there: "Subject:" is found, "Subject:x" is not.
  const struct {
    const char* entry;
    int index;
  } rows[] = {{"subject: x", 0},  {"Subject:x", -1},  {"Subject : x", -1}, {"SUBJECT: x", 0},
              {"Subjects: x", -1}, {"Subject:", 0},    {"subject:  ", 0},    {"Subjects:", -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.entry);
    EXPECT_EQ(Make({r.entry}).IndexOf("Subject"), r.index);
  }
  // The name may be given with its colon and with blanks around it.
  for (const char* name : {"subject:", " Subject: ", "SUBJECT"}) {
    SCOPED_TRACE(name);
    // The first match wins even when its value is empty, so the result is 1 and not 2.
    EXPECT_EQ(Make({"From: a", "Subject:", "Subject: x"}).IndexOf(name), 1);
    EXPECT_EQ(Make({"Subjects: a", "Subject : b"}).IndexOf(name), -1);
  }
  const THeader h = Make({"From: a", "Subject: first", "Subject: second", "X-Folded: a\r\n\tb"});
  EXPECT_EQ(h.GetValue("subject"), "first");
  EXPECT_EQ(h.GetValue("X-Folded"), "a\r\n\tb");
  EXPECT_EQ(h.GetValue("Missing"), "");
  EXPECT_EQ(h.NameOf(0), "From");
  EXPECT_EQ(Make({"no colon here"}).NameOf(0), "");
}

// Names match in any case, but the resulting entry is compared exactly: setting "x" through
// "subject" rewrites "Subject: x" and reports a change.
TEST(THeaderTest, SetValue) {
  const struct {
    const char* name;
    THeader before;
    const char* field;
    const char* value;
    bool changed;
    std::vector<std::string> after;
  } rows[] = {
      {"same text: no change", Make({"Subject: x"}), "Subject", "x", false, {"Subject: x"}},
      {"other case rewrites", Make({"Subject: x"}), "subject", "x", true, {"subject: x"}},
      {"new value", Make({"Subject: x"}), "Subject", "y", true, {"Subject: y"}},
      {"added at the end", Make({"From: a"}), "Subject:", "y", true, {"From: a", "Subject: y"}},
      {"an empty field is set, not added twice", Make({"Subject:", "From: a"}), "Subject", "y", true,
       {"Subject: y", "From: a"}},
      {"empty value removes the first only", Make({"X: 1", "X: 2"}), "X", "", true, {"X: 2"}},
      {"removing nothing", Make({"X: 1"}), "Y", "", false, {"X: 1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    THeader h = r.before;
    EXPECT_EQ(h.SetValue(r.field, r.value), r.changed);
    EXPECT_EQ(h.Entries(), r.after);
  }
}

TEST(THeaderTest, NoLineBreakButAFoldReachesAnEntry) {
  // Each break left inside an entry must be CR LF followed by a blank or tab. In "x\n\rA: b" the
  // LF and the CR each end a line, the empty line between them is dropped, and "A: b" gets a blank
  // in front, so it continues Subject instead of starting a field.
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"one line", "Subject: a", "Subject: a"},
      {"folds stay", "Subject: a\r\n b\r\n\tc", "Subject: a\r\n b\r\n\tc"},
      {"a line of blanks is a fold too", "Subject: a\r\n  \r\n b", "Subject: a\r\n  \r\n b"},
      {"CR LF before a field", "Subject: x\r\nNewsgroups: alt.evil", "Subject: x\r\n Newsgroups: alt.evil"},
      {"LF alone", "Subject: x\nApproved: m", "Subject: x\r\n Approved: m"},
      {"CR alone", "Subject: x\rApproved: m", "Subject: x\r\n Approved: m"},
      {"LF CR is two breaks", "Subject: x\n\rA: b", "Subject: x\r\n A: b"},
      {"an empty line would end the header", "Subject: x\r\n\r\nbody", "Subject: x\r\n body"},
      {"breaks at the end", "Subject: x\r\n\r\n", "Subject: x"},
      {"a lone LF before a blank", "Subject: x\n y", "Subject: x\r\n y"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(FieldText(r.in), r.out);
    EXPECT_EQ(IsFieldText(r.in), r.in == r.out);
    // Every way into a header goes through it.
    THeader h = Make({"A: 1"});
    // Add gives two entries, Insert makes it three, and Put replaces "A: 1" in the middle, so all
    // three must now equal r.out.
    h.Add(r.in);
    h.Insert(0, r.in);
    h.Put(1, r.in);
    for (int i = 0; i < h.Count(); ++i) EXPECT_EQ(h.Get(i), r.out) << i;
    THeader set;
    // Every row starts with the nine characters "Subject: ", which SetValue puts back.
    set.SetValue("Subject", r.in.substr(9));
    EXPECT_EQ(set.Get(0), r.out);
  }
}

TEST(THeaderTest, IndexErrors) {
  THeader h = Make({"A: 1"});
  EXPECT_THROW(h.Get(1), EListError);
  EXPECT_THROW(h.Delete(-1), EListError);
  // With one entry, Insert accepts index 1, which appends, but not 2; Get already refuses 1.
  EXPECT_THROW(h.Insert(2, "x"), EListError);
  h.Insert(1, "B: 2");
  EXPECT_EQ(h.Text(), "A: 1\r\nB: 2\r\n");
  try {
    h.Put(5, "x");
  } catch (const EListError& e) {
    EXPECT_EQ(std::string(e.what()), "Listenindex \xfc" "berschreitet das Maximum (5)");
  }
}

}  // namespace
}  // namespace tavrin
