/*
 * Runs transformations of a posting in memory and checks two results: the text the posting then
 * has, and whether ArticleChanged was set. The table sends its functions through one helper that
 * builds a new TArtikel from the input, so a row cannot depend on the row before it. A row either
 * gives its exact output or expects the posting to stay as SetText and GetText alone leave it.
 * Sorting the header and measuring quote depth have their own tests, as one takes a list and the
 * other looks at a single line.
 */
#include "article/transformations.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The posting after the transformation, and whether it counted as changed.
struct Outcome {
  std::string text;
  bool changed;
};

// The pointer type admits only functions that take nothing but the article. The flag is read
// without being cleared first, so rows that expect false also rely on SetText leaving it unset.
Outcome Apply(const std::string& text, void (*op)(TArtikel&)) {
  TArtikel a;
  a.SetText(text);
  op(a);
  return {a.GetText(), a.ArticleChanged};
}

TEST(TransformationsTest, Table) {
  // Ends with the line break of its last field, not with the blank line that closes the header.
  // Each row adds that itself, which lets the last row put a marker field in between.
  const std::string qp_head = "Mime-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n";
  struct Row {
    const char* name;
    void (*op)(TArtikel&);
    std::string in;
    std::string out;  // empty: unchanged
    bool changed;
  };
  // In the plain quoting rows the quoted line has 60 characters, "> " and 58 letters; a blank and
  // "tail words" make it 71, and the marker counts the joins. Rows that join end with "last",
  // since a tail on the final line stays where it is. For the false Re, the colon of "AW: frage"
  // is the third character and XX: goes in front, while in "Frage: x" it is the sixth and nothing
  // happens.
  const Row rows[] = {
      {"QP header: both fields, marker from the bottom up; adjacent words join across a fold", ConvertQPHeader,
       "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n =?ISO-8859-1?Q?_aus?= Bonn\r\nFrom: =?ISO-8859-1?Q?J=FCrgen?= <j@x>\r\n\r\nb\r\n",
       "Subject: Grüße aus Bonn\r\nFrom: Jürgen <j@x>\r\nX-Tavrin-Converted-Headers: From, Subject\r\n\r\nb\r\n", true},
      {"QP header: a fold between a word and text unfolds to one blank", ConvertQPHeader,
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\t aus Bonn\r\n\r\nb\r\n",
       "Subject: Grüße aus Bonn\r\nX-Tavrin-Converted-Headers: Subject\r\n\r\nb\r\n", true},
      {"QP header: marker present, nothing", ConvertQPHeader,
       "Subject: =?ISO-8859-1?Q?a=FC?=\r\nX-Tavrin-Converted-Headers: x\r\n\r\nb\r\n", "", false},
      {"QP header: UTF-8, windows-1252 and ISO-8859-15 words", ConvertQPHeader,
       "Subject: =?UTF-8?B?R3LDvMOfZQ==?= =?windows-1252?Q?=80?= =?ISO-8859-15?Q?=A4?=\r\n\r\nb\r\n",
       "Subject: Grüße€€\r\nX-Tavrin-Converted-Headers: Subject\r\n\r\nb\r\n", true},
      // A reader joins adjacent words without the blanks between them:
      // decoding some of them would put those blanks into the text.
      {"QP header: adjacent words decode all or none, and one Windows-1252 cannot hold keeps all", ConvertQPHeader,
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= =?UTF-8?Q?=F0=9F=98=80?= =?UTF-8?Q?=C3=A4?=\r\n\r\nb\r\n", "", false},
      {"QP header: a word that stands apart is decoded beside one kept", ConvertQPHeader,
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus =?UTF-8?Q?=F0=9F=98=80?=\r\n\r\nb\r\n",
       "Subject: Grüße aus =?UTF-8?Q?=F0=9F=98=80?=\r\nX-Tavrin-Converted-Headers: Subject\r\n\r\nb\r\n", true},
      {"QP header: a folded run decodes whole", ConvertQPHeader,
       "Subject: =?UTF-8?Q?Ja?=\r\n =?UTF-8?Q?panese?=\r\n\r\nb\r\n",
       "Subject: Japanese\r\nX-Tavrin-Converted-Headers: Subject\r\n\r\nb\r\n", true},
      {"QP header: a word is never a field's name, nor a line without one", ConvertQPHeader,
       "=?UTF-8?Q?Message-ID?=: <victim@x>\r\n=?UTF-8?B?=?=\r\n=?UTF-8?Q?_x?=\r\nSubject: =?UTF-8?Q?=C3=A4?=\r\n\r\nb\r\n",
       "=?UTF-8?Q?Message-ID?=: <victim@x>\r\n=?UTF-8?B?=?=\r\n=?UTF-8?Q?_x?=\r\nSubject: ä\r\n"
       "X-Tavrin-Converted-Headers: Subject\r\n\r\nb\r\n",
       true},
      {"QP header: nothing that fits, nothing changed", ConvertQPHeader,
       "Subject: =?UTF-8?Q?=F0=9F=98=80?= =?x-unknown?Q?a?=\r\n\r\nb\r\n", "", false},
      {"QP body: ASCII result drops the MIME fields", ConvertQPBody, qp_head + "\r\na=3Db\r\n--=20\r\nsig\r\n",
       "\r\na=b\r\n-- \r\nsig\r\n", true},
      {"QP body: umlauts give 8bit and the marker", ConvertQPBody, qp_head + "\r\nGr=FC=DFe\r\n",
       "Mime-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n"
       "X-Tavrin-Converted-Body: Quoted Printable => 8 Bit\r\n\r\nGrüße\r\n",
       true},
      {"QP body: a soft break on the last line joins it with nothing", ConvertQPBody,
       qp_head + "\r\nGr=FC=DFe=21=\r\n", "Mime-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n"
       "X-Tavrin-Converted-Body: Quoted Printable => 8 Bit\r\n\r\nGrüße!\r\n",
       true},
      {"QP body: not quoted-printable", ConvertQPBody, "Subject: s\r\n\r\na=3Db\r\n", "", false},
      {"begin bug", FixOEBeginBug, "S: s\r\n\r\nbegin  644 x\r\nbegin  (x)\r\nbegin  \r\n",
       "S: s\r\nX-Tavrin-OE-Begin-Bug: Fixed!\r\n\r\nbegin 644 x\r\nbegin  (x)\r\nbegin  \r\n", true},
      {"false Re: AW", FixOEKillFalseReBug, "Subject: AW: frage\r\n\r\nb\r\n",
       "subject: XX: AW: frage\r\nX-Tavrin-OE-KillFalseRe-Bug: Fixed!\r\n\r\nb\r\n", true},
      {"false Re: AW in a UTF-8 word", FixOEKillFalseReBug, "Subject: =?UTF-8?Q?AW:_Gr=C3=BC=C3=9Fe?=\r\n\r\nb\r\n",
       "subject: XX: =?UTF-8?Q?AW:_Gr=C3=BC=C3=9Fe?=\r\nX-Tavrin-OE-KillFalseRe-Bug: Fixed!\r\n\r\nb\r\n", true},
      {"false Re: Re stays", FixOEKillFalseReBug, "Subject: Re: frage\r\n\r\nb\r\n", "", false},
      {"false Re: colon too far", FixOEKillFalseReBug, "Subject: Frage: x\r\n\r\nb\r\n", "", false},
      {"false Re: References", FixOEKillFalseReBug, "Subject: AW: x\r\nReferences: <a@b>\r\n\r\nb\r\n", "", false},
      {"OE quoting joined", RepairOEQuotings,
       "S: s\r\n\r\n> " + std::string(58, 'q') + "\r\ntail words\r\nlast\r\n",
       "S: s\r\nX-Tavrin-Repaired-OE-Quoting: 1x\r\n\r\n> " + std::string(58, 'q') + " tail words\r\nlast\r\n", true},
      {"OE quoting: the last line is never a tail", RepairOEQuotings,
       "S: s\r\n\r\n> " + std::string(58, 'q') + "\r\ntail words\r\n", "", false},
      {"OE quoting: lines before, two repairs, a merged line is not looked at again", RepairOEQuotings,
       "S: s\r\n\r\nintro\r\n> " + std::string(58, 'q') + "\r\ntail one\r\n> " + std::string(58, 'r') +
           "\r\ntail two\r\nmore\r\nlast\r\n",
       "S: s\r\nX-Tavrin-Repaired-OE-Quoting: 2x\r\n\r\nintro\r\n> " + std::string(58, 'q') + " tail one\r\n> " +
           std::string(58, 'r') + " tail two\r\nmore\r\nlast\r\n",
       true},
      {"OE quoting in a quoted-printable body: read decoded, written encoded", RepairOEQuotings,
       qp_head + "\r\nintro\r\n> " + std::string(56, 'q') + "=E4\r\nt=E4il\r\nlast\r\n",
       qp_head + "X-Tavrin-Repaired-OE-Quoting: 1x\r\n\r\nintro\r\n> " + std::string(56, 'q') + "=E4 t=E4il\r\nlast\r\n",
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The input takes the same way through SetText and GetText but without the transformation, so
    // a row that expects no change does not fail over what that round trip does to the text.
    TArtikel original;
    original.SetText(r.in);
    const Outcome o = Apply(r.in, r.op);
    EXPECT_EQ(o.text, r.out.empty() ? original.GetText() : r.out);
    EXPECT_EQ(o.changed, r.changed);
  }
}

TEST(TransformationsTest, SortHeaderMovesFieldsInListOrder) {
  TArtikel a;
  a.SetText("Path: p\r\nFrom: f\r\nSubject: s1\r\nX: x\r\nSubject: s2\r\n\r\nb\r\n");
  // The list has a blank before a name, an empty entry and a name no field bears; none of them may
  // add or lose a field.
  SortHeader(a, " Subject, , From, Missing");
  // Both Subject fields move to the front and keep their order, s1 before s2. Path and X are not
  // in the list and follow in the order they had.
  EXPECT_EQ(a.Header.Entries(), (std::vector<std::string>{"Subject: s1", "Subject: s2", "From: f", "Path: p", "X: x"}));
  EXPECT_FALSE(a.ArticleChanged);
}

TEST(TransformationsTest, QuoteDepth) {
  // The depth is the number of ">" marks, also with blanks or tabs between them: ">> > b" gives 3.
  // A line with no text after its marks gives -1, and so does the empty line, while text without a
  // mark gives 0.
  const std::pair<const char*, int> rows[] = {{"", -1}, {"text", 0}, {"> a", 1}, {">> > b", 3}, {"> >", -1}, {">\t>x", 2}};
  for (const auto& [line, depth] : rows) EXPECT_EQ(QuoteDepth(line), depth) << line;
}

}  // namespace
}  // namespace tavrin
