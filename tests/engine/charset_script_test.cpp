// Scripts over postings in today's charsets: a UTF-8 posting reads as a
// Latin-1 one does, and what the script does not change keeps its bytes.
#include <gtest/gtest.h>

#include "support/interpreter_fixture.h"

namespace tavrin {
namespace {

using testing::InterpreterFixture;

// Each field in type_and_encoding must end with its own CR LF, because the one added here is the
// blank line that ends the header. The body is taken as it is: the caller writes it in the charset
// and transfer encoding the fields name.
std::string Posting(const std::string& type_and_encoding, const std::string& body) {
  return "Subject: s\r\nMime-Version: 1.0\r\n" + type_and_encoding + "\r\n" + body;
}

const std::string kUtf8 = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n";
// The charset is in lower case here and in capitals above; both spellings have to be recognised.
const std::string kUtf8Qp = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
const std::string kLatin1 = "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n";
// The euro sign is byte A4 in this charset and byte 80 in windows-1252, while ü and ß are FC and
// DF in both and in ISO-8859-1 too.
const std::string kLatin9 = "Content-Type: text/plain; charset=ISO-8859-15\r\nContent-Transfer-Encoding: 8bit\r\n";
const std::string kCp1252 = "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n";

// "Grüße", an emoji and a euro sign in UTF-8; a second line with CJK; a signature.
const std::string kUtf8Body =
    "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE2\x82\xAC\r\nzweite \xE4\xB8\xAD\r\n-- \r\nSig \xC3\xA4\r\n";

TEST(CharsetScriptTest, TheBodyReadsAsWindows1252InEveryCharset) {
  const struct {
    const char* name;
    std::string posting;
  } rows[] = {
      {"UTF-8", Posting(kUtf8, kUtf8Body)},
      {"UTF-8 quoted-printable", Posting(kUtf8Qp, "Gr=C3=BC=C3=9Fe =F0=9F=98=80\r\n")},
      {"ISO-8859-1", Posting(kLatin1, "Gr\xFC\xDF" "e\r\n")},
      {"ISO-8859-15", Posting(kLatin9, "Gr\xFC\xDF" "e \xA4\r\n")},
      {"windows-1252", Posting(kCp1252, "Gr\xFC\xDF" "e \x80\r\n")},
      {"no MIME, Latin-1 bytes", "Subject: s\r\n\r\nGr\xFC\xDF" "e\r\n"},
      {"multipart, UTF-8 first part",
       "Subject: s\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" + kUtf8 +
           "\r\nGr\xC3\xBC\xC3\x9F" "e\r\n--b\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n\xE4\r\n--b--\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fixture for each row, so that nothing a script leaves in the engine or the article reaches
    // the next row.
    InterpreterFixture f;
    f.Run("If Full Body contains \"Grüße\" then X-Body: yes\n"
          "If Bodyline(1) contains \"Grüße\" then X-Line: yes\n"
          "If MatchedLines(\"grüße\") = 1 then X-Matched: yes\n",
          r.posting);
    EXPECT_TRUE(f.Errors().empty());
    // A condition that holds adds its field to the header; one that fails leaves the field out,
    // and the value is then not "yes".
    EXPECT_EQ(f.article.Header.GetValue("X-Body"), "yes");
    EXPECT_EQ(f.article.Header.GetValue("X-Line"), "yes");
    EXPECT_EQ(f.article.Header.GetValue("X-Matched"), "yes");
  }
}

// The B word holds the same UTF-8 bytes as the first Q word, and the single-byte charsets agree on
// FC and DF, so each subject has to give the same text. The comparison is for equality, so the
// plain "AW: " in front must also survive with its blank.
TEST(CharsetScriptTest, EncodedWordsOfEveryCharsetDecode) {
  for (const std::string subject :
       {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "=?UTF-8?B?R3LDvMOfZQ==?=", "=?ISO-8859-15?Q?Gr=FC=DFe?=",
        "=?windows-1252?Q?Gr=FC=DFe?=", "=?ISO-8859-1?Q?Gr=FC=DFe?="}) {
    SCOPED_TRACE(subject);
    InterpreterFixture f;
    f.Run("If DecodeISO(Header(\"Subject\")) = \"AW: Grüße\" then X-Found: yes\n",
          "Subject: AW: " + subject + "\r\n\r\nb\r\n");
    EXPECT_EQ(f.article.Header.GetValue("X-Found"), "yes");
  }
}

// What a script reads of a word holding line breaks and controls: one line,
// with stand-ins; written back into a field, it is still one field.
TEST(CharsetScriptTest, AWordsLineBreaksReachTheScriptAsBlanks) {
  InterpreterFixture f;
  // Decoded, the word is x, CR LF, "Approved: m" and the control 1B. The script sees the line
  // break as one blank and the control as "?". Header gives the field still encoded, so Replace
  // finds the characters =0D=0A there and puts a real line break into the value that X-Copy gets.
  f.Run("If DecodeISO(Header(\"Subject\")) = \"x Approved: m?\" then X-Iso: yes\n"
        "If Full Header contains \"Subject: x Approved: m?\" then X-Full: yes\n"
        "Set %S% = Header(\"Subject\")\n"
        "Set %S% = Replace(%S%, \"=0D=0A\", CRLF)\n"
        "X-Copy: %S%\n",
        "Subject: =?UTF-8?Q?x=0D=0AApproved:_m=1B?=\r\nFrom: a@b\r\n\r\nb\r\n");
  EXPECT_TRUE(f.Errors().empty());
  EXPECT_EQ(f.article.Header.GetValue("X-Iso"), "yes");
  EXPECT_EQ(f.article.Header.GetValue("X-Full"), "yes");
  EXPECT_EQ(f.article.Header.IndexOf("Approved"), -1);
  // The line break stays, but with a blank after it, which makes the rest a continuation line of
  // X-Copy and not a field named Approved.
  EXPECT_EQ(f.article.Header.GetValue("X-Copy"), "=?UTF-8?Q?x\r\n Approved:_m=1B?=");
}

// The posting a "Do Save Changes" hands to the store.
std::string Saved(const std::string& script, const std::string& posting) {
  InterpreterFixture f;
  // The command is appended directly, so a script that is not empty has to end with a line break.
  f.Run(script + "Do Save Changes\n", posting);
  EXPECT_TRUE(f.Errors().empty());
  EXPECT_EQ(f.host.texts.size(), 1U);
  // The check above does not stop the function when it fails, and front() on an empty vector is
  // undefined.
  return f.host.texts.empty() ? "" : f.host.texts.front();
}

// A row of the tables below: the posting after the script and Save Changes.
struct SavedCase {
  const char* name;
  std::string script;
  std::string posting;
  // The whole posting, header included, compared byte for byte.
  std::string expected;
};

TEST(CharsetScriptTest, AChangedLineIsWrittenInThePostingsCharsetAndNothingElseMoves) {
  const SavedCase rows[] = {
      {"UTF-8: replace keeps the emoji and the euro", "Do Replace all \"Grüße\" with \"Gruss\"\n",
       Posting(kUtf8, kUtf8Body),
       Posting(kUtf8, "Gruss \xF0\x9F\x98\x80 \xE2\x82\xAC\r\nzweite \xE4\xB8\xAD\r\n-- \r\nSig \xC3\xA4\r\n")},
      {"UTF-8: a line set from another keeps its characters", "Set Bodyline 1 = \"Ä \" + Bodyline(2)\n",
       Posting(kUtf8, kUtf8Body),
       Posting(kUtf8, "\xC3\x84 zweite \xE4\xB8\xAD\r\nzweite \xE4\xB8\xAD\r\n-- \r\nSig \xC3\xA4\r\n")},
      {"UTF-8 quoted-printable: a written line is UTF-8, then encoded", "Insert BodyLine 1 = \"Grüße\"\n",
       Posting(kUtf8Qp, "a=C3=A4\r\n"), Posting(kUtf8Qp, "Gr=C3=BC=C3=9Fe\r\na=C3=A4\r\n")},
      {"ISO-8859-15: the euro stays its byte", "Do Replace all \"alt\" with \"neu\"\n",
       Posting(kLatin9, "alt \xA4 \xBD\r\n"), Posting(kLatin9, "neu \xA4 \xBD\r\n")},
      {"a line not valid in UTF-8 reads as its bytes; changed, it is written in UTF-8",
       "Do Replace all \"alt\" with \"neu\"\n", Posting(kUtf8, "alt \xFC\r\n"), Posting(kUtf8, "neu \xC3\xBC\r\n")},
      {"a line not valid in UTF-8 that nothing changes keeps its bytes, the others read as UTF-8",
       "Do Replace all \"ü\" with \"ue\"\n", Posting(kUtf8, "gr\xC3\xBCn\r\nalt \xE4\xC3\r\n"),
       Posting(kUtf8, "gruen\r\nalt \xE4\xC3\r\n")},
      {"an invalid line that reads the same as a valid one goes out in UTF-8, with its characters",
       "Set Bodyline 3 = \"x\"\n", Posting(kUtf8, "\xC3\xBC\r\n\xFC\r\nalt\r\n"),
       Posting(kUtf8, "\xC3\xBC\r\n\xC3\xBC\r\nx\r\n")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Saved(r.script, r.posting), r.expected);
  }
}

TEST(CharsetScriptTest, TheHeaderOfAPostingIsReadAndWrittenInItsCharsetToo) {
  // A raw Subject, a From, and fields added at the end of the header.
  const auto posting = [](const std::string& type, const std::string& subject, const std::string& from,
                          const std::string& added = "") {
    // The added fields come last in the header, where the rows expect new fields and markers to
    // appear.
    return "Subject: " + subject + "\r\nFrom: " + from + "\r\nMime-Version: 1.0\r\n" + type + added + "\r\nb\r\n";
  };
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "e" is one.
  const std::string raw_subject = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
  const std::string marker = "X-Tavrin-Converted-Headers: ";
  // In the ISO-8859-15 row the dash stays encoded although Windows-1252 has it, so the posting's
  // own charset decides what may be decoded. The marker then names Subject alone.
  const SavedCase rows[] = {
      {"a raw UTF-8 field reads as Windows-1252 and stays as it was",
       "If Header(\"Subject\") contains \"Grüße \" then X-Found: ja\n", posting(kUtf8, raw_subject, "a@b"),
       posting(kUtf8, raw_subject, "a@b", "X-Found: ja\r\n")},
      {"Convert QPHeader writes every word into a UTF-8 header, an emoji too", "Do Convert QPHeader\n",
       posting(kUtf8, "x", "=?UTF-8?Q?J=C3=BCrgen_=F0=9F=98=80?= <j@x>"),
       posting(kUtf8, "x", "J\xC3\xBCrgen \xF0\x9F\x98\x80 <j@x>", marker + "From\r\n")},
      {"Convert QPHeader in ISO-8859-15: the euro fits, the dash does not", "Do Convert QPHeader\n",
       posting(kLatin9, "=?UTF-8?Q?=E2=82=AC?=", "=?UTF-8?Q?=E2=80=93?="),
       posting(kLatin9, "\xA4", "=?UTF-8?Q?=E2=80=93?=", marker + "Subject\r\n")},
      // Its characters are written in a word that holds them: UTF-8 where
      // one lacks in Windows-1252; no foreign character's bytes get out.
      {"a field the script writes holds a character Windows-1252 lacks in a UTF-8 word",
       "Subject: Re: %Header(\"Subject\")%\n", posting(kUtf8, raw_subject, "a@b"),
       posting(kUtf8, "Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_=F0=9F=98=80?=", "a@b")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Saved(r.script, r.posting), r.expected);
  }
}

TEST(CharsetScriptTest, RawFormsAreThePostingsBytes) {
  InterpreterFixture f;
  f.Run("Set %raw% = Full raw Body\nSet %text% = Full Body\n", Posting(kUtf8, kUtf8Body));
  // The script writes %raw% in small letters, and the variable is looked up in capitals. The value
  // ends before the "-- " line, so the signature is not part of it.
  EXPECT_EQ(f.engine.Engine.Vars.GetVar("RAW"), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE2\x82\xAC\r\nzweite \xE4\xB8\xAD\r\n");
  // Six characters are "Grüße " in one byte each; the comparison stops before the emoji.
  EXPECT_EQ(f.engine.Engine.Vars.GetVar("TEXT").substr(0, 6), "Gr\xFC\xDF" "e ");
}

TEST(CharsetScriptTest, ConvertQPBodyOfAUtf8PostingGivesUtf8EightBit) {
  const std::string qp = Posting(kUtf8Qp, "Gr=C3=BC=C3=9Fe =F0=9F=98=80\r\n");
  const std::string saved = Saved("Do Convert QPBody\n", qp);
  // The blank line in the search text ties the match to the start of the body. Only the transfer
  // encoding is undone: the UTF-8 bytes come out as they were encoded.
  EXPECT_NE(saved.find("\r\n\r\nGr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Content-Transfer-Encoding: 8bit"), std::string::npos);
}

// A multipart posting whose first part is base64 UTF-8 text with a signature.
std::string Base64Multipart(const std::string& part_lines) {
  // part_lines has to end with CR LF, as the boundary follows directly and must start a line of
  // its own.
  return "Subject: s\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "preamble\r\n--b\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         part_lines + "--b\r\nContent-Type: application/octet-stream\r\n\r\nAAAA\r\n--b--\r\n";
}

TEST(CharsetScriptTest, ABase64TextPartIsReadDecodedAndKeptUntilChanged) {
  // "Grüße 😀\r\n-- \r\nSig\r\n" in UTF-8, in two lines of base64.
  const std::string part = "R3LDvMOfZSDwn5iAD\r\nQotLSANClNpZw0K\r\n";
  // The first base64 line has 17 characters, not a multiple of four, so decoding has to carry on
  // across the line break. The odd split also shows whether the part was kept or encoded anew.
  const std::string posting = Base64Multipart(part);
  {
    InterpreterFixture f;
    // The emoji counts 12 characters (a foreign character).
    f.Run("If Bodyline(1) contains \"Grüße \" then X-Line: yes\n"
          "If Len(Bodyline(1)) = 18 then X-Len: yes\n"
          "If Full Sig contains \"Sig\" then X-Sig: yes\n"
          "Do Save Changes\n",
          posting);
    EXPECT_EQ(f.Errors(), std::vector<std::string>{});
    EXPECT_EQ(f.article.Header.GetValue("X-Line"), "yes");
    // 18 is five letters, one blank and the 12 characters of the emoji.
    EXPECT_EQ(f.article.Header.GetValue("X-Len"), "yes");
    EXPECT_EQ(f.article.Header.GetValue("X-Sig"), "yes");
    ASSERT_EQ(f.host.texts.size(), 1U);
    EXPECT_NE(f.host.texts.front().find(part), std::string::npos);  // headers changed, the part did not
  }
  // The new text is 22 bytes, which base64 writes as 32 characters ending in "==", now on one
  // line. The signature sits in the same part and is encoded again with it.
  const std::string saved = Saved("Do Replace all \"Grüße\" with \"Gruss\"\n", posting);
  // "Gruss 😀\r\n-- \r\nSig\r\n", encoded anew; the other part as it was
  // (the model ends a remainder with one more CR LF).
  EXPECT_EQ(saved, Base64Multipart("R3J1c3Mg8J+YgA0KLS0gDQpTaWcNCg==\r\n"));
}

}  // namespace
}  // namespace tavrin
