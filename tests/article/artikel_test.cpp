/*
 * Feeds literal postings to TArtikel::SetText, checks the parts it splits them into, and checks
 * that GetText joins these parts into the expected bytes again. Scripts see Windows-1252 text with
 * foreign characters in a special byte form, while the posting keeps its own charset and transfer
 * encoding, so many tests compare both sides: what is read and what is written back. Later tests
 * change one line or field between SetText and GetText, to show that the untouched lines keep
 * their stored bytes. The last ones cover ComposeOutput, which puts Intro in front of the body,
 * RestoreBody, which is called after it, and the free function SplitLines.
 */
#include "article/artikel.h"

#include <gtest/gtest.h>

#include "platform/cp1252.h"

namespace tavrin {
namespace {

using Lines = std::vector<std::string>;

// One posting and the parts expected from it. Entries carry no line break at their end, but a
// folded header field or a quoted-printable line joined by soft breaks is one entry with the CR LF
// still inside it, such as "x=\r\ny".
struct ParseCase {
  const char* name;
  std::string text;
  // In a multipart posting the preamble includes the first boundary line, and header2 is the
  // header of the first part. The "-- " line appears neither in body nor in sig.
  Lines header, preamble, header2, body, sig;
  // Text after the body that is kept unsplit: the later parts of a multipart or a uuencoded block.
  // It includes the empty line in front of it, so body {"see:"} goes with a remainder that starts
  // with "\r\n".
  std::string remainder;
  // sig_found is needed beside sig because a posting may end with the "-- " line: sig is then
  // empty, yet the separator has to be written back.
  bool qp, sig_found;
  MimeState mime;
  std::string written;  // GetText(); empty: the text itself
};

TEST(TArtikelTest, ParseTable) {
  // Several rows differ in one detail that decides the result. With quoted-printable,
  // "abc=\r\n--=20\r\ndef\r\n--=20\r\ns" holds "--=20" twice: the first follows a soft break and
  // belongs to the entry "abc=\r\n--=20", the second stands alone and starts the signature. A
  // "begin 644" line counts as an attachment only with data after it; followed by "not data here"
  // it stays body text.
  const ParseCase cases[] = {
      {"plain with signature", "From: a\r\nSubject: s\r\n\r\nbody 1\r\nbody 2\r\n-- \r\nsig\r\n",
       {"From: a", "Subject: s"}, {}, {}, {"body 1", "body 2"}, {"sig"}, "", false, true, MimeState::None, ""},
      {"empty body gives one empty entry, and is written back as it was", "Subject: s\r\n\r\n", {"Subject: s"}, {}, {},
       {""}, {}, "", false, false, MimeState::None, ""},
      {"last empty body line is not seen, and is written back", "S: s\r\n\r\nabc\r\n\r\n", {"S: s"}, {}, {}, {"abc"}, {},
       "", false, false, MimeState::None, ""},
      {"folded header field", "Subject: a\r\n\tb\r\n c\r\nX: y\r\n\r\nb\r\n", {"Subject: a\r\n\tb\r\n c", "X: y"}, {},
       {}, {"b"}, {}, "", false, false, MimeState::None, ""},
      {"LF and CR line ends", "S: s\n\nb1\rb2\n", {"S: s"}, {}, {}, {"b1", "b2"}, {}, "", false, false,
       MimeState::None, "S: s\r\n\r\nb1\r\nb2\r\n"},
      {"QP field before Mime-Version is seen: the order of fields does not matter",
       "Content-Transfer-Encoding: quoted-printable\r\nMime-Version: 1.0\r\n\r\nx=\r\ny\r\n",
       {"Content-Transfer-Encoding: quoted-printable", "Mime-Version: 1.0"}, {}, {}, {"x=\r\ny"}, {}, "", true,
       false, MimeState::Mime, ""},
      {"QP field without Mime-Version is seen", "Content-Transfer-Encoding: quoted-printable\r\n\r\nx=\r\ny\r\n",
       {"Content-Transfer-Encoding: quoted-printable"}, {}, {}, {"x=\r\ny"}, {}, "", true, false, MimeState::Mime,
       ""},
      {"a text type alone makes no MIME posting",
       "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nsee\r\nbegin 644 a.bin\r\nM86)C\r\nend\r\n",
       {"Content-Type: text/plain; charset=iso-8859-1"}, {}, {}, {"see"}, {}, "begin 644 a.bin\r\nM86)C\r\nend\r\n",
       false, false, MimeState::UUEncoded, ""},
      {"QP after Mime-Version joins soft breaks, in capitals too",
       "Mime-Version: 1.0\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\nabc=\r\n--=20\r\ndef\r\n--=20\r\ns\r\n",
       {"Mime-Version: 1.0", "Content-Transfer-Encoding: Quoted-Printable"}, {}, {}, {"abc=\r\n--=20", "def"}, {"s"},
       "", true, true, MimeState::Mime, ""},
      {"two blanks after the colon are not QP",
       "Mime-Version: 1.0\r\nContent-Transfer-Encoding:  quoted-printable\r\n\r\n-- \r\n",
       {"Mime-Version: 1.0", "Content-Transfer-Encoding:  quoted-printable"}, {}, {}, {""}, {}, "", false, true,
       MimeState::Mime, ""},
      {"--=20 is a body line without QP", "S: s\r\n\r\na\r\n--=20\r\nb\r\n", {"S: s"}, {}, {}, {"a", "--=20", "b"}, {},
       "", false, false, MimeState::None, ""},
      {"-- as last line", "S: s\r\n\r\na\r\n-- \r\n", {"S: s"}, {}, {}, {"a"}, {}, "", false, true, MimeState::None,
       ""},
      {"multipart",
       "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XY\"\r\n\r\npre\r\n--XY\r\n"
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nbody\r\n\r\n--XY\r\n"
       "Content-Type: image/png\r\n\r\niVBOR\r\n--XY--\r\n",
       {"Mime-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"XY\""}, {"pre", "--XY"},
       {"Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"}, {"body"}, {},
       "\r\n--XY\r\nContent-Type: image/png\r\n\r\niVBOR\r\n--XY--\r\n", true, false, MimeState::Multipart, ""},
      {"a first part without header keeps its empty line",
       "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n\r\ntext\r\n--B--\r\n",
       {"Mime-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"B\""}, {"--B"}, {}, {"text", "--B--"}, {}, "",
       false, false, MimeState::Multipart, ""},
      {"unquoted boundary puts everything into the preamble",
       "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XY\r\n\r\na\r\n--XY\r\nb\r\n",
       {"Mime-Version: 1.0", "Content-Type: multipart/mixed; boundary=XY"}, {"a", "--XY", "b"}, {}, {""}, {}, "",
       false, false, MimeState::Multipart, ""},
      {"uuencoded attachment",
       "S: s\r\n\r\nsee:\r\n\r\nbegin 644 a.txt\r\nM86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-3D]045)3\r\n`\r\nend\r\n",
       {"S: s"}, {}, {}, {"see:"}, {},
       "\r\nbegin 644 a.txt\r\nM86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-3D]045)3\r\n`\r\nend\r\n", false,
       false, MimeState::UUEncoded, ""},
      {"short uuencoded attachment", "S: s\r\n\r\nbegin 644 b.txt\r\n#86)C\r\n`\r\nend\r\n", {"S: s"}, {}, {}, {""},
       {}, "begin 644 b.txt\r\n#86)C\r\n`\r\nend\r\n", false, false, MimeState::UUEncoded, ""},
      {"begin line followed by prose is text", "S: s\r\n\r\nbegin 644 is a mode\r\nnot data here\r\n", {"S: s"}, {},
       {}, {"begin 644 is a mode", "not data here"}, {}, "", false, false, MimeState::None, ""},
      {"begin with two blanks is text", "S: s\r\n\r\nbegin  644 a\r\nM86)C\r\n", {"S: s"}, {}, {},
       {"begin  644 a", "M86)C"}, {}, "", false, false, MimeState::None, ""},
      {"last line of two characters without break is kept", "S: s\r\n\r\nab", {"S: s"}, {}, {}, {"ab"}, {}, "", false,
       false, MimeState::None, "S: s\r\n\r\nab\r\n"},
      {"last line of one character without break is kept", "S: s\r\n\r\nx\r\ny", {"S: s"}, {}, {}, {"x", "y"}, {}, "",
       false, false, MimeState::None, "S: s\r\n\r\nx\r\ny\r\n"},
      {"empty text", "", {}, {}, {}, {""}, {}, "", false, false, MimeState::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so that no row can pass or fail through what an earlier one left
    // behind; reuse of an object has its own test below.
    TArtikel a;
    a.SetText(c.text);
    EXPECT_EQ(a.Header.Entries(), c.header);
    EXPECT_EQ(a.Preamble, c.preamble);
    EXPECT_EQ(a.Header2.Entries(), c.header2);
    EXPECT_EQ(a.Body, c.body);
    EXPECT_EQ(a.Sig, c.sig);
    EXPECT_EQ(a.Remainder, c.remainder);
    EXPECT_EQ(a.QuotedPrintable, c.qp);
    EXPECT_EQ(a.SigFound, c.sig_found);
    EXPECT_EQ(a.Mime, c.mime);
    EXPECT_EQ(a.RawText, "");
    // An empty written stands for an exact round trip. Rows that name a text are those where
    // writing normalises: LF or CR alone becomes CR LF, and a last line without a break gets one,
    // so "ab" comes back as "ab\r\n".
    EXPECT_EQ(a.GetText(), c.written.empty() ? c.text : c.written);
  }
}

TEST(TArtikelTest, LoadingDiscardsThePreviousPosting) {
  TArtikel a;
  // This posting has a preamble, a part header and a signature, and the next one has none of them,
  // so whatever is found in those members after the second SetText is left over from here.
  a.SetText("Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nX: y\r\n\r\nb\r\n-- \r\ns\r\n");
  a.SetText("S: t\r\n\r\nc\r\n");
  EXPECT_TRUE(a.Preamble.empty());
  EXPECT_EQ(a.Header2.Count(), 0);
  EXPECT_TRUE(a.Sig.empty());
  EXPECT_FALSE(a.SigFound);
  EXPECT_EQ(a.Boundary, "");
  EXPECT_EQ(a.GetText(), "S: t\r\n\r\nc\r\n");
}

// The bytes of a foreign character (U+202E) as a poster may write them.
std::string Forged() {
  // Built with the engine's own AppendForeign, so the test keeps using the real byte form if that
  // form changes.
  std::string forged;
  AppendForeign(forged, U'\u202E');
  return forged;
}

bool HoldsForeignCharacter(std::string_view text, char32_t cp) {
  // Tries each byte position, because a foreign character may start anywhere in the line. An empty
  // text gives false.
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (ForeignAt(text, pos) == cp) return true;
  }
  return false;
}

// The rows take the same bytes through different ways of reading: without a charset, as
// Windows-1252, in a UTF-8 body line that is not valid and therefore falls back, and in a header
// field. In none of them may the text show U+202E, and GetText must still return the input
// unchanged.
TEST(TArtikelTest, APostingsOwnBytesNeverReadAsAForeignCharacterAndComeBackAsTheyWere) {
  const std::string f = Forged();
  const std::string qp = "Mime-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n";
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"Latin-1 header and body", "Subject: a" + f + "\r\n\r\nb" + f + "\r\n-- \r\ns" + f + "\r\n"},
      {"Windows-1252", "Content-Type: text/plain; charset=windows-1252\r\n\r\nb" + f + "\r\n"},
      {"UTF-8, the line not valid in it", "Content-Type: text/plain; charset=UTF-8\r\n\r\n\xC3\xA4\r\nb" + f + "\r\n"},
      {"a header not valid in UTF-8", "Content-Type: text/plain; charset=UTF-8\r\nX: " + f + "\r\n\r\nb\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TArtikel a;
    a.SetText(r.text);
    for (const std::string_view e : a.Header.Entries()) EXPECT_FALSE(HoldsForeignCharacter(e, U'\u202E')) << e;
    // A row without a signature has an empty Sig, so the inner loop simply does nothing for it.
    for (const LineList* part : {&a.Body, &a.Sig}) {
      for (const std::string_view line : *part) EXPECT_FALSE(HoldsForeignCharacter(line, U'\u202E')) << line;
    }
    EXPECT_EQ(a.GetText(), r.text);
  }
  // Quoted-printable: "=81" and its digits decode to no foreign character either.
  TArtikel a;
  // Body holds quoted-printable lines still encoded, so the check has to go through BodyText,
  // which decodes them; looking at Body itself would only find "=81" as plain ASCII.
  a.SetText(qp + "\r\nx=81=8D=8D=8D=8D=8D=8F=90=8F=9D=8F=9D\r\n");
  const std::string read = a.BodyText(a.Body[0]);
  EXPECT_FALSE(HoldsForeignCharacter(read, 0x202E));
  // Windows-1252 assigns no character to byte 0x81. It reads as the foreign character U+0081, so
  // the byte is not lost, and it no longer acts as the start of the digits after it.
  EXPECT_TRUE(HoldsForeignCharacter(read, 0x81));
  // Written back by a script, the text is the same bytes again.
  EXPECT_EQ(a.StoredBody(read), "x=81=8D=8D=8D=8D=8D=8F=90=8F=9D=8F=9D");
}

TEST(TArtikelTest, OneLineNotValidInUtf8FallsBackAlone) {
  const std::string head = "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
  TArtikel a;
  // The literal is cut before "e" because a hex escape takes as many hex digits as follow: "\x9Fe"
  // would be one escape that is too large for a char. The second line is not valid UTF-8, since
  // 0xE4 starts a sequence of three bytes and a blank follows.
  a.SetText(head + "Gr\xC3\xBC\xC3\x9F" "e\r\nstray \xE4 byte\r\n\xC3\xA4 again\r\n-- \r\n\xC3\xBC\r\n");
  // The flag concerns the body as a whole and stays true although one line could not be converted.
  EXPECT_TRUE(a.BodyConverted);
  // In Windows-1252 the pairs C3 BC and C3 9F become FC and DF, while the stray E4 is kept as it
  // is. A script therefore sees the same character in the second and third line, though they are
  // stored differently.
  EXPECT_EQ(a.Body, Lines({"Gr\xFC\xDF" "e", "stray \xE4 byte", "\xE4 again"}));
  EXPECT_EQ(a.Sig, Lines({"\xFC"}));
  // Untouched, every line keeps its bytes; a changed line is UTF-8.
  EXPECT_EQ(a.GetText(), head + "Gr\xC3\xBC\xC3\x9F" "e\r\nstray \xE4 byte\r\n\xC3\xA4 again\r\n-- \r\n\xC3\xBC\r\n");
  EXPECT_EQ(a.RawLines(a.Body), "Gr\xC3\xBC\xC3\x9F" "e\r\nstray \xE4 byte\r\n\xC3\xA4 again\r\n");
  // Once set, the line no longer stands for its old bytes: its E4 is now a character and is
  // written as C3 A4. The lines around it are not touched and keep theirs.
  a.Body.Set(1, "stray \xE4 byte!");
  EXPECT_EQ(a.GetText(), head + "Gr\xC3\xBC\xC3\x9F" "e\r\nstray \xC3\xA4 byte!\r\n\xC3\xA4 again\r\n-- \r\n\xC3\xBC\r\n");
  // The same in a base64 part: decoded line by line, written back as it
  // was, and encoded anew with the stray byte where it was.
  const std::string b64 = "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n";
  a.SetText(b64 + "R3LDvMOfZQ0Kc3RyYXkg5CBieXRlDQo=\r\n");
  ASSERT_TRUE(a.Base64Body);
  EXPECT_EQ(a.Body, Lines({"Gr\xFC\xDF" "e", "stray \xE4 byte"}));
  EXPECT_EQ(a.GetText(), b64 + "R3LDvMOfZQ0Kc3RyYXkg5CBieXRlDQo=\r\n");
  // The whole part is encoded anew. The added "!" makes 24 bytes out of 23, so the groups of three
  // shift from there on and the "=" at the end goes away.
  a.Body.Set(0, "Gr\xFC\xDF" "e!");
  EXPECT_EQ(a.GetText(), b64 + "R3LDvMOfZSENCnN0cmF5IOQgYnl0ZQ0K\r\n");
  // The next posting starts afresh.
  a.SetText(head + "\xE4\r\n");
  a.Body.Set(0, "\xE4");
  a.SetText(head + "x\r\n");
  // The same text as the stray line of the posting before. If anything remembered about that line
  // survived SetText, the byte E4 would be written here in place of C3 A4.
  a.Body.Set(0, "\xE4");
  EXPECT_EQ(a.GetText(), head + "\xC3\xA4\r\n");
}

// Transfer decoding does not depend on the charset: a base64 text part is
// decoded in every charset the engine reads, ISO-8859-1, US-ASCII and none
// included, and in any other iconv knows; a part of another type, or in a
// charset nobody knows, stays as it came.
TEST(TArtikelTest, Base64TextPartsAreDecodedWhateverTheirCharset) {
  struct Case {
    const char* content_type;  // empty: no Content-Type field
    const char* base64;
    // False means that Body holds the base64 text itself, so first_line then repeats base64.
    bool decoded;
    const char* first_line;  // as a terminal shows it (UTF-8)
  };
  const Case cases[] = {
      {"text/plain; charset=ISO-8859-1", "R3L832UNCg==", true, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"text/plain; charset=us-ascii", "cGxhaW4gYXNjaWkNCg==", true, "plain ascii"},
      {"text/plain", "cGxhaW4gYXNjaWkNCg==", true, "plain ascii"},
      {"", "cGxhaW4gYXNjaWkNCg==", true, "plain ascii"},
      {"text/plain; charset=iso-8859-2", "R3L832UNCg==", true, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"text/plain; charset=\"koi8-r\"", "8NLJ18XUDQo=", true, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"text/plain; charset=x-nobody", "R3L832UNCg==", false, "R3L832UNCg=="},
      {"image/png", "cGxhaW4gYXNjaWkNCg==", false, "cGxhaW4gYXNjaWkNCg=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    // For the row with an empty type the field is left out altogether, which is a different case
    // from a Content-Type field without a value.
    const std::string head = std::string("Mime-Version: 1.0\r\n") +
                             (*c.content_type != 0 ? std::string("Content-Type: ") + c.content_type + "\r\n" : "") +
                             "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string text = head + c.base64 + "\r\n";
    TArtikel a;
    a.SetText(text);
    EXPECT_EQ(a.Base64Body, c.decoded);
    // Compared as UTF-8 because the Cyrillic row has no Windows-1252 bytes that could be written
    // down as the expected line.
    EXPECT_EQ(Cp1252ToUtf8(a.Body[0]), c.first_line);
    EXPECT_EQ(a.GetText(), text);  // untouched, the part is written back as it came
    // In a part that was not decoded, a "!" would be added to the base64 text and not to its
    // content, so the rest does not apply.
    if (!c.decoded) continue;
    // Changed, it is encoded anew in its charset.
    a.Body.Set(0, std::string(a.Body[0]) + "!");
    // Reading the output with a second object checks encoding and decoding together, and spares
    // the table a second base64 text per row.
    TArtikel again;
    again.SetText(a.GetText());
    EXPECT_EQ(Cp1252ToUtf8(again.Body[0]), std::string(c.first_line) + "!");
  }
}

// Written back after a change, a posting differs from what was read only
// where the script changed it: the empty lines at its end that the script
// does not see come back unless the script changed how many lines the end
// has.
TEST(TArtikelTest, TheEmptyLinesAtTheEndComeBackUnlessTheScriptChangedTheEnd) {
  // The script sees two lines; the third, empty one is hidden from it and has to be supplied by
  // GetText.
  const std::string text = "S: s\r\n\r\neins\r\nzwei\r\n\r\n";
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*change)(TArtikel&);
    std::string written;
  };
  const Case cases[] = {
      {"a header field", [](TArtikel& a) { a.Header.SetValue("S: ", "t"); }, "S: t\r\n\r\neins\r\nzwei\r\n\r\n"},
      {"a line before the last", [](TArtikel& a) { a.Body.Set(0, "EINS"); }, "S: s\r\n\r\nEINS\r\nzwei\r\n\r\n"},
      {"the last line", [](TArtikel& a) { a.Body.Set(1, "ZWEI"); }, "S: s\r\n\r\neins\r\nZWEI\r\n\r\n"},
      {"the last line deleted", [](TArtikel& a) { a.Body.pop_back(); }, "S: s\r\n\r\neins\r\n"},
      {"a line added at the end", [](TArtikel& a) { a.Body.push_back("drei"); },
       "S: s\r\n\r\neins\r\nzwei\r\ndrei\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TArtikel a;
    a.SetText(text);
    // The changes below use index 1 and pop_back for the last line, so they only mean what their
    // names say if the empty line is not in Body.
    ASSERT_EQ(a.Body, Lines({"eins", "zwei"}));
    c.change(a);
    // The number of lines decides. Setting "ZWEI" leaves two lines and the empty one returns;
    // pop_back or push_back makes it one or three, and the output ends right after the last line
    // the script left.
    EXPECT_EQ(a.GetText(), c.written);
  }
}

// Raw 8-bit header text is read as UTF-8 when it is valid UTF-8, whatever
// the body's charset (RFC 6532), and written back in it; other bytes stay
// as they came.
TEST(TArtikelTest, RawUtf8InTheHeaderIsReadAsUtf8WhateverTheBodysCharset) {
  // Both subjects must read the same: C3 A4 is valid UTF-8 for E4, while E4 followed by "y" is not
  // valid and is taken as it stands.
  const struct {
    const char* name;
    std::string subject;  // as stored
    std::string read;     // as the script sees it
  } cases[] = {
      {"UTF-8 beside a Latin-1 body", "S\xC3\xA4ying", "S\xE4ying"},
      {"Latin-1 beside a Latin-1 body", "S\xE4ying", "S\xE4ying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "Subject: " + c.subject +
                             "\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\nGr\xFC\xDF" "e\r\n";
    TArtikel a;
    a.SetText(text);
    EXPECT_EQ(a.Header.GetValue("Subject"), c.read);
    EXPECT_EQ(a.Body, Lines({"Gr\xFC\xDF" "e"}));
    EXPECT_EQ(a.GetText(), text);
    // After a field is added, the subject must still come out with the bytes it had, C3 A4 in the
    // first row and E4 in the second. The new field goes behind the last one.
    a.Header.Add("X-New: 1");
    EXPECT_EQ(a.GetText(), "Subject: " + c.subject + "\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nX-New: 1\r\n\r\nGr\xFC\xDF" "e\r\n");
  }
}

// A body in another charset iconv knows reads as its characters and is
// written back in its charset: byte for byte where nothing changed, a line
// not valid in it as the bytes it came as.
TEST(TArtikelTest, BodiesInOtherCharsetsAreConvertedThroughIconv) {
  const std::string head = "Content-Type: text/plain; charset=iso-8859-2\r\n";
  // In ISO-8859-2 the bytes BF, B3 and E6 are letters other than in Windows-1252, so the first
  // line shows whether the charset was really applied.
  const std::string body = "Za\xBF\xF3\xB3\xE6\r\nplain\r\n\xC3\xA4 is no ISO-2022-JP\r\n";
  TArtikel a;
  a.SetText(head + "\r\n" + body);
  EXPECT_EQ(a.BodyCharset, TextCharset::kIconv);
  EXPECT_EQ(Cp1252ToUtf8(a.Body[0]), "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
  EXPECT_EQ(a.GetText(), head + "\r\n" + body);
  // Copies a converted line over "plain", so that the characters must find their way back to BF F3
  // B3 E6, not just be kept as stored bytes.
  a.Body.Set(1, a.Body[0]);
  EXPECT_EQ(a.GetText(), head + "\r\nZa\xBF\xF3\xB3\xE6\r\nZa\xBF\xF3\xB3\xE6\r\n\xC3\xA4 is no ISO-2022-JP\r\n");
  // ForDisplay takes the stored form of the posting; its result must contain the line in the same
  // form as Body has it.
  EXPECT_NE(a.ForDisplay(a.GetText()).find(a.Body[0]), std::string::npos);

  // Quoted-printable in a charset of shifts: the script reads the
  // characters; what it writes is encoded in the charset again.
  const std::string jis = "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: quoted-printable\r\n";
  // =1B is the escape character: ESC $ B switches to two-byte characters and ESC ( B back to
  // ASCII, so the six characters between them, with the doubled backslash counted once, are three
  // Japanese ones.
  a.SetText(jis + "\r\n=1B$BF|K\\8l=1B(B\r\n\xC3\xA4\r\n");
  const std::string japanese = a.BodyText(a.Body[0]);
  EXPECT_EQ(Cp1252ToUtf8(japanese), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(a.BodyText(a.Body[1]), "\xC3\xA4");  // not valid in it: its bytes
  // Encoding must add both shifts itself, as the decoded text no longer has them, and write the
  // escape character as =1B. Pure ASCII, as in the next check, needs neither.
  EXPECT_EQ(a.StoredBody(japanese), "=1B$BF|K\\8l=1B(B");
  EXPECT_EQ(a.StoredBody("x"), "x");
}

TEST(TArtikelTest, ComposeOutputAndRestoreBody) {
  TArtikel a;
  a.SetText("S: s\r\n\r\nline\r\n");
  // Filled beforehand to show that ComposeOutput replaces the string and does not append to it.
  std::string lines = "stale";
  a.Intro = {"Intro 1", "Intro 2"};
  // The second round shows that RestoreBody really undoes the first. With the intro still on top
  // of the body, ArticleChanged would stay false, as in the next test.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The body never keeps the lines, so each compose puts them in front.
    a.ArticleChanged = false;
    a.ComposeOutput(lines);
    EXPECT_EQ(lines, "S: s\r\n\r\nIntro 1\r\nIntro 2\r\nline\r\n");
    EXPECT_TRUE(a.ArticleChanged);
    a.RestoreBody();
    EXPECT_EQ(a.Body, Lines{"line"});
  }
}

// Intro lines that the body already starts with are not put in front again, so composing an
// article that has them neither doubles them nor marks it as changed.
TEST(TArtikelTest, IntroAlreadyOnTopChangesNothing) {
  TArtikel a;
  a.SetText("S: s\r\n\r\nIntro 1\r\nline\r\n");
  a.Intro = {"Intro 1"};
  std::string lines;
  a.ComposeOutput(lines);
  EXPECT_EQ(lines, "S: s\r\n\r\nIntro 1\r\nline\r\n");
  EXPECT_FALSE(a.ArticleChanged);
}

// An empty body is one empty entry, not an empty list. The intro takes the place of that entry, so
// no empty line follows it in the output, and RestoreBody brings the entry back.
TEST(TArtikelTest, ComposeIntoAnEmptyBodyReplacesIt) {
  TArtikel a;
  a.SetText("S: s\r\n\r\n");
  a.Intro = {"only intro"};
  std::string lines;
  a.ComposeOutput(lines);
  EXPECT_EQ(lines, "S: s\r\n\r\nonly intro\r\n");
  EXPECT_FALSE(a.ArticleChanged);
  a.RestoreBody();
  EXPECT_EQ(a.Body, Lines{""});
}

// RestoreBody splits at every line break, so the soft break no longer joins: one entry before
// composing becomes two after it. An index into Body taken before ComposeOutput may therefore
// point to another line afterwards.
TEST(TArtikelTest, RestoreBodySplitsJoinedLines) {
  TArtikel a;
  a.SetText("Mime-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nab=\r\ncd\r\n");
  ASSERT_EQ(a.Body, Lines{"ab=\r\ncd"});
  std::string lines;
  a.ComposeOutput(lines);
  a.RestoreBody();
  EXPECT_EQ(a.Body, (Lines{"ab=", "cd"}));
}

// CR LF counts as one break, LF or CR alone as one each. A break ends a line and does not open a
// new one, so "a\r\n" gives one line and "a\r\n\r\n" gives two, the second empty.
TEST(SplitLinesTest, Table) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n"), Lines{"a"});
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (Lines{"a", ""}));
  // No text gives no line at all, unlike the Body of an empty posting, which holds one empty
  // entry.
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("\n"), Lines{""});
}

}  // namespace
}  // namespace tavrin
