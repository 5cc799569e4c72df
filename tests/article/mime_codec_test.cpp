#include "article/mime_codec.h"

#include <gtest/gtest.h>
#include <cctype>
#include <random>

#include "platform/charsets.h"

namespace tavrin {
namespace {

TEST(MimeCodecTest, HexHelpers) {
  EXPECT_EQ(HexValue('3', 'D'), 0x3D);
  EXPECT_EQ(HexValue('e', '4'), 0xE4);
  // Invalid digits give 0, the same as a real "00", so a caller cannot tell the two apart. That is
  // why DecodeQP leaves "=00" in the text.
  EXPECT_EQ(HexValue('G', '0'), 0);
  EXPECT_EQ(HexValue('0', '0'), 0);
  EXPECT_EQ(ByteToHex(0xE4), "E4");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
}

// An "=" is replaced only when two hex digits with a value other than 0 follow, or removed
// together with a CR LF behind it. In all other cases it stays, even before a lone LF or at the
// end of the text.
TEST(MimeCodecTest, DecodeQP) {
  const struct {
    std::string in;
    // Set for the Q encoding of headers, where an underscore stands for a blank; in a body it is
    // an ordinary character.
    bool underscore;
    std::string out;
  } rows[] = {
      {"a=3Db=3dc", false, "a=b=c"},
      {"=E4=F6=FC", false, "\xe4\xf6\xfc"},
      {"x=00y", false, "x=00y"},  // 0 counts as no code
      {"end=", false, "end="},
      {"end=4", false, "end=4"},
      {"soft=\r\nbreak", false, "softbreak"},
      {"lone=\nLF", false, "lone=\nLF"},
      {"= blank", false, "= blank"},
      {"=ZZ", false, "=ZZ"},
      {"a_b", false, "a_b"},
      {"a_b", true, "a b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(DecodeQP(r.in, r.underscore), r.out);
  }
}

// A line takes up to 76 encoded characters before the "=" of a soft break, so 80 letters become 76
// and 4. After 75 letters the three characters of "=E4" no longer fit and move to the next line
// whole. "From " at a line start is encoded because mailbox files use it to separate messages.
TEST(MimeCodecTest, EncodeQP) {
  const std::string eighty(80, 'a');
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"long line", eighty + "\r\n", std::string(76, 'a') + "=\r\naaaa\r\n"},
      {"From at a line start", "From x\r\nFrom y", "=46rom x\r\n=46rom y"},
      {"no final break stays without", "abc", "abc"},
      {"tab, equals, 8 bit, control", "a\tb=c\xe4\x01 ", "a=09b=3Dc=E4=01 "},
      {"a triplet is never split", std::string(75, 'a') + "\xe4\r\n", std::string(75, 'a') + "=\r\n=E4\r\n"},
      {"lone LF and CR end lines", "a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"empty", "", ""},
      {"one empty line", "\r\n", "\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(EncodeQP(r.in), r.out);
  }
}

TEST(MimeCodecTest, EncodeThenDecodeGivesTheTextBack) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(42);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int lines = static_cast<int>(random() % 6);
    for (int l = 0; l < lines; ++l) {
      const int length = static_cast<int>(random() % 200);
      for (int i = 0; i < length; ++i) {
        char c;
        // CR and LF are drawn again because EncodeQP turns each into a CR LF, which would not
        // decode to the same text. The ranges are 1 to 255 and 32 to 126; 0 is left out since its
        // code is not decoded.
        do {
          // Mostly printable text, with control and 8-bit bytes mixed in.
          c = static_cast<char>(random() % 4 == 0 ? 1 + random() % 255 : 32 + random() % 95);
        } while (c == '\r' || c == '\n');
        text.push_back(c);
      }
      text.append("\r\n");
    }
    SCOPED_TRACE(text);
    const std::string encoded = EncodeQP(text);
    ASSERT_EQ(DecodeQP(encoded, false), text);
    std::size_t start = 0;
    // The text is empty or ends in CR LF, so searching for breaks reaches the last line too. The
    // body moves start past the break before the next search uses it.
    for (std::size_t at = encoded.find("\r\n"); at != std::string::npos; at = encoded.find("\r\n", start)) {
      EXPECT_LE(at - start, 77u);  // 76 encoded characters and the "=" of a soft break
      start = at + 2;
    }
  }
}

// Four characters carry three bytes. At the end, three characters still give two bytes and two
// give one, with or without padding, but a single one holds just 6 bits and is dropped. Line
// breaks inside the data are skipped.
TEST(MimeCodecTest, DecodeBase64) {
  EXPECT_EQ(DecodeBase64("QUJD"), "ABC");
  EXPECT_EQ(DecodeBase64("QUI="), "AB");
  EXPECT_EQ(DecodeBase64("QUI"), "AB");
  EXPECT_EQ(DecodeBase64("QQ=="), "A");
  EXPECT_EQ(DecodeBase64("QQ"), "A");
  EXPECT_EQ(DecodeBase64("QUJDR"), "ABC");  // a single leftover gives nothing
  EXPECT_EQ(DecodeBase64("QU\r\nJD"), "ABC");
  EXPECT_EQ(DecodeBase64("5PX8"), "\xe4\xf5\xfc");
}

// UTF-8 as the engine holds it: Windows-1252, a character it lacks as a
// foreign character.
std::string Engine(std::string_view utf8) {
  std::string text;
  AppendEngineText(utf8, TextCharset::kUtf8, text);
  return text;
}

TEST(MimeCodecTest, DecodeHeaderText) {
  // in, DecodeHeaderText, DecodeFittingWords (empty: the same)
  const struct {
    std::string in, out, fitting;
  } rows[] = {
      {"=?iso-8859-1?q?Gr=FC=DFe_aus_M=FCnchen?=", "Gr\xfc\xdf" "e aus M\xfc" "nchen", ""},
      {"Re: =?ISO-8859-1?B?5PX8?= end", "Re: \xe4\xf5\xfc end", ""},
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "Gr\xfc\xdf" "e", ""},
      {"=?utf-8?b?R3LDvMOfZQ==?=", "Gr\xfc\xdf" "e", ""},
      {"=?ISO-8859-15?Q?=A4_=BD?=", "\x80 \x9c", ""},
      {"=?windows-1252?Q?=80=93?=", "\x80\x93", ""},
      {"=?US-ASCII?Q?plain?=", "plain", ""},
      // A character outside Windows-1252 is held as a foreign character; the
      // conversion leaves its word encoded.
      {"=?KOI8-R?B?8NLJ18XU?=", Engine("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), "=?KOI8-R?B?8NLJ18XU?="},
      {"=?UTF-8*de?Q?=C3=A4?=", "\xe4", ""},  // RFC 2231 language
      // White space between adjacent words is not text, also across folds.
      {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "ab", ""},
      {"=?UTF-8?Q?a?=\r\n\t =?ISO-8859-1?Q?b?= c", "ab c", ""},
      {"=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b", ""},
      // Kept by the conversion, a word keeps the words beside it encoded.
      {"=?UTF-8?Q?a?= =?UTF-8?Q?=F0=9F=98=80?= =?UTF-8?Q?b?=", Engine("a\xF0\x9F\x98\x80" "b"),
       "=?UTF-8?Q?a?= =?UTF-8?Q?=F0=9F=98=80?= =?UTF-8?Q?b?="},
      // Unknown charsets and invalid bytes stay; decoding goes on after them.
      {"=?x-unknown?Q?a?= =?ISO-8859-1?Q?b?=", "=?x-unknown?Q?a?= b", "=?x-unknown?Q?a?= =?ISO-8859-1?Q?b?="},
      {"=?UTF-8?Q?=FF?= =?UTF-8?Q?b?=", "=?UTF-8?Q?=FF?= b", "=?UTF-8?Q?=FF?= =?UTF-8?Q?b?="},
      {"=?ISO-8859-1?X?a?=", "=?ISO-8859-1?X?a?=", ""},
      {"=?ISO-8859-1?Q?unterminated", "=?ISO-8859-1?Q?unterminated", ""},
      {"=?ISO-8859-1?Q?" "?=", "=?ISO-8859-1?Q?" "?=", ""},  // no encoded text
      {"a =? b =?ISO-8859-1?Q?c?=", "a =? b c", ""},
      {"plain", "plain", ""},
      {"=?ISO\r\n-8859-1?Q?a?=", "=?ISO\r\n-8859-1?Q?a?=", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(DecodeHeaderText(r.in), r.out);
    EXPECT_EQ(DecodeFittingWords(r.in), r.fitting.empty() ? r.out : r.fitting);
  }
}

TEST(MimeCodecTest, WhatAWordDecodesToIsTextNeverStructure) {
  // in, DecodeHeaderText: a line break is one blank, any other control "?";
  // DecodeFittingWords leaves the word encoded.
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"CR LF in Q", "=?ISO-8859-1?Q?x=0D=0ANewsgroups:_alt.evil=0D=0AApproved:_mod@x?=",
       "x Newsgroups: alt.evil Approved: mod@x"},
      {"LF alone", "=?UTF-8?Q?a=0Ab?=", "a b"},
      {"CR alone", "=?UTF-8?Q?a=0Db?=", "a b"},
      {"NUL in B", "=?UTF-8?B?YQBi?=", "a?b"},
      {"ESC, BEL", "=?UTF-8?B?G10wO3gH?=", "?]0;x?"},
      {"DEL", "=?US-ASCII?Q?a=7Fb?=", "a?b"},
      {"C1 in UTF-8: NEL, CSI", "=?UTF-8?Q?a=C2=85b=C2=9B31m?=", "a?b?31m"},
      {"the lead byte of a foreign character, and its digits", "=?windows-1252?Q?a=81=8D=8F=90=9Db?=", "a?????b"},
      {"ISO-8859-1 takes the same bytes", "=?ISO-8859-1?Q?=81?=", "?"},
      {"UTF-16 with a byte order mark", "=?UTF-16?B?//54AA0ACgBOAGUAdwBzAGcAcgBvAHUAcABzADoAIABhAGwAdAAuAGUAdgBpAGwA?=",
       "x Newsgroups: alt.evil"},
      {"UTF-16BE", "=?UTF-16BE?B?AHgADQAKAE4AZQB3AHMAZwByAG8AdQBwAHMAOgAgAGEAbAB0AC4AZQB2AGkAbA==?=",
       "x Newsgroups: alt.evil"},
      {"a good word beside a bad one", "=?UTF-8?Q?=C3=A4?= =?UTF-8?Q?a=0D=0Ab?=", "\xe4" "a b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DecodeHeaderText(r.in), r.out);
    const std::string fitting = DecodeFittingWords(r.in);
    EXPECT_EQ(fitting.find_first_of("\r\n"), std::string::npos) << fitting;
    for (const char c : fitting) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == '\x81') << fitting;
  }
  // Left encoded by the conversion, the bad word is kept whole; a good one
  // apart from it is decoded, one right beside it (read as one text with
  // it) stays encoded too.
  EXPECT_EQ(DecodeFittingWords("=?UTF-8?Q?=C3=A4?= und =?UTF-8?Q?a=0D=0Ab?="), "\xe4 und =?UTF-8?Q?a=0D=0Ab?=");
  EXPECT_EQ(DecodeFittingWords("=?UTF-8?Q?=C3=A4?= und =?UTF-8?Q?a=0D=0Ab?=", TextCharset::kUtf8),
            "\xe4 und =?UTF-8?Q?a=0D=0Ab?=");
  EXPECT_EQ(DecodeFittingWords("=?UTF-8?Q?=C3=A4?= =?UTF-8?Q?a=0D=0Ab?="), "=?UTF-8?Q?=C3=A4?= =?UTF-8?Q?a=0D=0Ab?=");
}

TEST(MimeCodecTest, AWordEndsOnItsLineAndBase64AtItsPad) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"=?UTF-8?B?YQ==Yg==?=", "a"},  // what follows the pad is no text of the word
      {"=?UTF-8?B?YWI=?=", "ab"},
      {"=?UTF-8?B?YWJj?=", "abc"},
      // An unclosed word does not reach into the next field of a header text.
      {"Subject: =?UTF-8?Q?a\r\nX-B: ?= c", "Subject: =?UTF-8?Q?a\r\nX-B: ?= c"},
      {"Subject: =?UTF-8?Q?a\r\n =?UTF-8?Q?b?=", "Subject: =?UTF-8?Q?a\r\n b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(DecodeHeaderText(r.in), r.out);
  }
}

// A fold is the CR LF plus the whole run of blanks and tabs after it, so "\r\n\t \t" shrinks to
// one blank. Blanks elsewhere are untouched.
TEST(MimeCodecTest, UnfoldMakesEachFoldOneBlank) {
  EXPECT_EQ(Unfold("a\r\n b\r\n\t \tc d"), "a b c d");
  EXPECT_EQ(Unfold("a \r\n b"), "a  b");  // the blank before the fold is text
  EXPECT_EQ(Unfold("a\r\nb"), "a\r\nb");   // no fold
}

// A blank becomes "_", so a real underscore has to be encoded or it would come back as a blank.
// "?" and "=" are encoded because they mark the parts of a word.
TEST(MimeCodecTest, EncodeQCharAndWordRange) {
  EXPECT_EQ(EncodeQChar(' '), "_");
  EXPECT_EQ(EncodeQChar('_'), "=5F");
  EXPECT_EQ(EncodeQChar('?'), "=3F");
  EXPECT_EQ(EncodeQChar('='), "=3D");
  EXPECT_EQ(EncodeQChar('\xe4'), "=E4");
  EXPECT_EQ(EncodeQChar('('), "(");
  // Positions count from 1 and include both ends, so 3, 3 selects just the third character.
  const EncodedWord w = EncodeWordRange("ab\xe4" "cd", 3, 3);
  EXPECT_EQ(w.text, "ab=?ISO-8859-1?Q?=E4?=cd");
  EXPECT_EQ(w.start, 3u);
  // In the new text the word starts at 3, its opening takes 15 characters and "=E4" fills 18 to
  // 20. Position 21 is the "?" of the closing "?=".
  EXPECT_EQ(w.end, 21u);
}

TEST(MimeCodecTest, EncodeHeaderLine) {
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"whole subject as one word", "Subject: Gr\xfc\xdf" "e aus M\xfc" "nchen",
       "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen?="},
      {"only the display name", "From: J\xfcrgen M\xfcller <j@example.org>",
       "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <j@example.org>"},
      {"quoted display name keeps its quotes", "From: \"M\xfcller\" <m@x>", "From: \"=?ISO-8859-1?Q?M=FCller?=\" <m@x>"},
      {"plain line unchanged", "Subject: plain text", "Subject: plain text"},
      {"no colon and blank", "Subject:\xe4", "Subject:\xe4"},
      {"rest kept", "X-A: \xe4\r\n more", "X-A: =?ISO-8859-1?Q?=E4?=\r\n more"},
      {"continues an encoded word", "Subject: Re: x\r\n =?ISO-8859-1?Q?=E4?=",
       "Subject: Re: =?ISO-8859-1?Q?x?=\r\n =?ISO-8859-1?Q?=E4?="},
      // Windows-1252's own characters (€ „ “ –) are no ISO-8859-1: readers
      // would show control characters.
      {"euro sign", "Subject: Kosten: 5 \x80 pro St\xfc" "ck",
       "Subject: Kosten: 5 =?windows-1252?Q?=80_pro_St=FCck?="},
      {"German quotes in a display name", "From: \x84M\xfcller\x93 <m@x>",
       "From: =?windows-1252?Q?=84M=FCller=93?= <m@x>"},
      {"continues a windows-1252 word", "Subject: Re: x\r\n =?windows-1252?Q?=96?=",
       "Subject: Re: =?ISO-8859-1?Q?x?=\r\n =?windows-1252?Q?=96?="},
      // A character Windows-1252 lacks (held as a foreign character) goes
      // into a UTF-8 word, with the others of that word.
      {"a foreign character", "Subject: Gr\xfc\xdf" "e " + Engine("\xF0\x9F\x98\x80") + " ok",
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_=F0=9F=98=80?= ok"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(EncodeHeaderLine(r.in), r.out);
  }
}

TEST(MimeCodecTest, OneLongLineFoldsExactly) {
  // The first line's value is 75 characters: 73 before the split, then "?=".
  const std::string line =
      "Subject: Gr\xfc\xdf" "e aus M\xfcnchen: die \xc4nderungen f\xfcr das n\xe4" "chste Treffen der Arbeitsgruppe "
      "stehen fest, bitte lesen";
  // The split goes by length and may fall inside a word, here after "n=E4ch". The reader still
  // gets the word in one piece, because white space between adjacent encoded words is not text.
  EXPECT_EQ(EncodeHeaderLine(line),
            "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen:_die_=C4nderungen_f=FCr_das_n=E4ch?=\r\n"
            " =?ISO-8859-1?Q?ste_Treffen_der_Arbeitsgruppe_stehen_fest,_bitte_lesen?=");
}

TEST(MimeCodecTest, LongEncodedLinesAreFoldedWithinTheLimit) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string value;
    const int words = 5 + static_cast<int>(random() % 30);
    for (int w = 0; w < words; ++w) {
      if (w > 0) value.push_back(' ');
      const int length = 1 + static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) {
        const unsigned pick = random() % 60;
        if (pick == 21 && round % 3 == 2) {
          value += Engine("\xE2\x9C\x94");  // ✔, three bytes in UTF-8
          continue;
        }
        value.push_back(pick < 20 ? '\xe4' : pick == 20 && round % 2 == 1 ? '\x80' : static_cast<char>('a' + pick % 26));
      }
    }
    const std::string line = "Subject: " + value;
    SCOPED_TRACE(line);
    const std::string encoded = EncodeHeaderLine(line);
    // Folding keeps the text: decoded, only the folds' line breaks and blanks are extra.
    std::string decoded = DecodeHeaderText(encoded);
    for (std::size_t at = decoded.find("\r\n "); at != std::string::npos; at = decoded.find("\r\n ", at)) {
      decoded.erase(at, 3);
    }
    EXPECT_EQ(decoded, line);
    std::size_t start = 0;
    bool first = true;
    for (;;) {
      const std::size_t at = encoded.find("\r\n", start);
      const std::string physical = encoded.substr(start, at == std::string::npos ? std::string::npos : at - start);
      if (!first) {
        const bool foreign = value.find(kForeignLead) != std::string::npos;
        const bool euro = value.find('\x80') != std::string::npos;
        EXPECT_EQ(physical.rfind(foreign ? " =?UTF-8?Q?" : euro ? " =?windows-1252?Q?" : " =?ISO-8859-1?Q?", 0), 0u)
            << physical;
        // A fold never cuts a character: no line starts with a UTF-8 continuation byte.
        if (foreign && physical.size() > 14) {
          const std::string first_byte = physical.substr(11, 3);
          EXPECT_FALSE(first_byte[0] == '=' && std::string("89AB").find(first_byte[1]) != std::string::npos)
              << physical;
        }
        EXPECT_LE(physical.size(), 76u) << physical;
      } else {
        EXPECT_LE(physical.size() - 9, 76u) << physical;  // the limit counts the value alone
      }
      // Every "=" that is not part of "=?" or "?=" starts a whole triplet.
      for (std::size_t i = 0; i < physical.size(); ++i) {
        if (physical[i] != '=' || (i + 1 < physical.size() && physical[i + 1] == '?') ||
            (i > 0 && physical[i - 1] == '?')) {
          continue;
        }
        ASSERT_LT(i + 2, physical.size()) << physical;
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(physical[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(physical[i + 2])))
            << physical;
      }
      if (at == std::string::npos) break;
      start = at + 2;
      first = false;
    }
  }
}

}  // namespace
}  // namespace tavrin
