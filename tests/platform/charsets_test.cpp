// Posting charsets and the engine's text: what survives the way in and out.
#include "platform/charsets.h"

#include <gtest/gtest.h>

#include "platform/cp1252.h"

namespace tavrin {
namespace {

// Expects the bytes to be accepted. A refusal is reported with EXPECT because ASSERT works only in
// functions that return void, and this one hands back the text.
std::string Engine(std::string_view bytes, TextCharset charset) {
  std::string out;
  EXPECT_TRUE(AppendEngineText(bytes, charset, out)) << bytes;
  return out;
}

TEST(CharsetsTest, Utf8ReadsAsWindows1252AndEveryOtherCharacterComesBackWhole) {
  // The literals break off before "e" because a hex escape takes in every hex digit that follows
  // it: an unbroken \x9Fe would be read as one number.
  const struct {
    const char* name;
    std::string utf8;
    std::string engine;  // empty: not checked (holds foreign characters)
  } rows[] = {
      {"ASCII", "plain text", "plain text"},
      {"umlauts and euro", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x80\x93", "Gr\xFC\xDF" "e \x80 \x96"},
      {"emoji", "a \xF0\x9F\x98\x80 b", ""},
      {"CJK", "\xE4\xB8\xAD\xE6\x96\x87", ""},
      {"C1 controls, the undefined five included", "\xC2\x81\xC2\x85\xC2\x9D", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string engine = Engine(r.utf8, TextCharset::kUtf8);
    if (!r.engine.empty()) {
      EXPECT_EQ(engine, r.engine);
    }
    EXPECT_EQ(CharsetText(engine, TextCharset::kUtf8), r.utf8);
    EXPECT_EQ(Cp1252ToUtf8(engine), r.utf8);  // what a terminal shows
  }
}

TEST(CharsetsTest, AForeignCharacterIsTwelveBytesOfNoTextAndSurvivesWhatScriptsDoAroundIt) {
  const std::string emoji = Engine("\xF0\x9F\x98\x80", TextCharset::kUtf8);
  ASSERT_EQ(emoji.size(), kForeignSize);
  EXPECT_EQ(emoji.front(), kForeignLead);
  EXPECT_EQ(ForeignAt(emoji, 0), U'\U0001F600');
  EXPECT_EQ(ToUpper1252(emoji), emoji);  // case rules pass it by
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and so fall
  // below the blank.
  for (const char c : emoji) EXPECT_GT(static_cast<unsigned char>(c), ' ');  // trimming never cuts it
  // Cut short, it is no foreign character; its bytes go out as C1 controls.
  const std::string cut = emoji.substr(0, 5);
  EXPECT_EQ(ForeignAt(cut, 0), 0U);
  EXPECT_EQ(CharsetText(cut, TextCharset::kUtf8), Cp1252ToUtf8(cut));
  // A foreign form of a character Windows-1252 has is not taken as one.
  std::string forged;
  // 'a' already has the byte 0x61. If ForeignAt took this form as well, one character would have
  // two spellings in the engine's text.
  AppendForeign(forged, U'a');
  EXPECT_EQ(ForeignAt(forged, 0), 0U);
}

// A posting's bytes that spell a foreign character: the lead, then the
// digits of U+202E (a right-to-left override).
std::string ForgedOverride() {
  std::string forged;
  AppendForeign(forged, U'\u202E');
  return forged;
}

TEST(CharsetsTest, NoTextFromAPostingPassesForAForeignCharacter) {
  const std::string forged = ForgedOverride();
  for (const TextCharset charset : {TextCharset::kAsIs, TextCharset::kCp1252}) {
    SCOPED_TRACE(static_cast<int>(charset));
    const std::string held = Engine("a" + forged + "b", charset);
    for (std::size_t pos = 0; pos < held.size(); ++pos) {
      const char32_t cp = ForeignAt(held, pos);
      EXPECT_TRUE(cp == 0 || cp == 0x81) << pos;  // only the held lead itself
    }
    EXPECT_EQ(Cp1252ToUtf8(held).find("\xE2\x80\xAE"), std::string::npos);
    // Written back, the posting has its bytes again.
    EXPECT_EQ(CharsetText(held, charset), "a" + forged + "b");
    EXPECT_EQ(TextForDisplay("a" + forged + "b\r\n", charset), held + "\r\n");
  }
  // A line not valid in its charset is shown as its bytes, held the same way.
  const std::string shown = TextForDisplay("\xC3\xA4\r\n\xFF" + forged + "\r\n", TextCharset::kUtf8);
  EXPECT_EQ(shown.substr(0, 3), "\xE4\r\n");
  EXPECT_NE(ForeignAt(shown, 4), U'\u202E');
  // Encoded words: the bytes of every charset family come out without a lead.
  for (const TextCharset target : {TextCharset::kAsIs, TextCharset::kUtf8, TextCharset::kIso885915}) {
    const auto word = DecodeWordBytes("windows-1252", forged, target);
    ASSERT_TRUE(word.has_value());
    EXPECT_TRUE(word->controls);
    EXPECT_EQ(word->text.find(kForeignLead), std::string::npos) << static_cast<int>(target);
  }
}

TEST(CharsetsTest, AForeignCharacterWrittenIntoASingleByteCharsetIsAQuestionMark) {
  std::string text = "a";
  AppendForeign(text, U'\U0001F600');
  AppendForeign(text, 0x8D);  // one of the five undefined bytes, held
  text += "b";
  EXPECT_EQ(CharsetText(text, TextCharset::kAsIs), "a?\x8D" "b");
  EXPECT_EQ(CharsetText(text.substr(0, 6), TextCharset::kCp1252), text.substr(0, 6));  // a cut one stays bytes
}

TEST(CharsetsTest, AWordsControlCharactersAreStandIns) {
  const struct {
    const char* charset;
    std::string bytes;
    TextCharset target;
    std::string text;
  } rows[] = {
      {"ISO-8859-1", "a\r\nb", TextCharset::kAsIs, "a b"},
      {"UTF-8", "a\r\n\nb\rc", TextCharset::kUtf8, "a  b c"},
      {"UTF-8", std::string("a\0\x1B\x7F\tb", 6), TextCharset::kAsIs, "a???\tb"},
      {"UTF-8", "\xC2\x80\xC2\x9F\xC2\xA0", TextCharset::kUtf8, "??\xA0"},  // C1, then a no-break space
      {"UTF-8", "\xC2\x9B" "31m", TextCharset::kIso885915, "?31m"},
      {"windows-1252", "\x80\x81\x85", TextCharset::kAsIs, "\x80?\x85"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.charset) + " " + r.bytes);
    const auto word = DecodeWordBytes(r.charset, r.bytes, r.target);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->text, r.text);
    EXPECT_TRUE(word->controls);
  }
  EXPECT_FALSE(DecodeWordBytes("UTF-8", "a\tb \xC3\xA4", TextCharset::kAsIs)->controls);
}

// Byte 0x80 is the hard one in this round trip. ISO-8859-15 has a C1 control there, but in the
// engine's text 0x80 is the euro, so the way in must keep the two apart or the way out would give
// 0xA4.
TEST(CharsetsTest, Iso885915KeepsEveryByteAndItsEuro) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string engine = Engine(all, TextCharset::kIso885915);
  EXPECT_EQ(CharsetText(engine, TextCharset::kIso885915), all);
  // The sets place these characters differently: the euro moves from 0xA4 to 0x80, the small oe
  // ligature from 0xBD to 0x9C. In the engine's text 0xA4 is the currency sign, which ISO-8859-15
  // lacks.
  EXPECT_EQ(Engine("\xA4 \xBD", TextCharset::kIso885915), "\x80 \x9C");
  // What ISO-8859-15 lacks, written by a script, becomes "?".
  EXPECT_EQ(CharsetText("\x80\xA4\x96", TextCharset::kIso885915), "\xA4??");
}

TEST(CharsetsTest, InvalidUtf8IsRefused) {
  // In order: a byte UTF-8 has no use for, a sequence cut short after good text, an overlong
  // slash, and the surrogate U+D800.
  for (const std::string bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
    std::string out;
    EXPECT_FALSE(AppendEngineText(bad, TextCharset::kUtf8, out)) << bad;
  }
}

TEST(CharsetsTest, CharsetParameterAndNames) {
  const std::pair<const char*, const char*> rows[] = {
      {"text/plain; charset=\"UTF-8\"", "utf-8"},
      {"text/plain;charset=utf-8; format=flowed", "utf-8"},
      {"TEXT/PLAIN; CHARSET = ISO-8859-15", "iso-8859-15"},
      {"text/plain;\r\n\tcharset=windows-1252", "windows-1252"},
      {"text/plain; xcharset=utf-8", ""},
      {"text/plain", ""},
  };
  // The parameter name must match as a whole, so xcharset does not count, but case, blanks around
  // = and a folded line do not matter. The value comes back in lower case without quotes.
  for (const auto& [type, charset] : rows) EXPECT_EQ(CharsetParameter(type), charset) << type;
  EXPECT_EQ(TextCharsetNamed("UTF-8"), TextCharset::kUtf8);
  EXPECT_EQ(TextCharsetNamed("utf8"), TextCharset::kUtf8);
  EXPECT_EQ(TextCharsetNamed("Latin-9"), TextCharset::kIso885915);
  EXPECT_EQ(TextCharsetNamed("windows-1252"), TextCharset::kCp1252);
  EXPECT_EQ(TextCharsetNamed("iso-8859-1"), TextCharset::kAsIs);
  EXPECT_EQ(TextCharsetNamed(""), TextCharset::kAsIs);
}

TEST(CharsetsTest, EncodedWordBytesFromAnyCharsetIconvKnows) {
  std::string emoji;
  AppendForeign(emoji, U'\U0001F600');
  const struct {
    const char* charset;
    std::string bytes;
    TextCharset target;
    // No value means the word is refused. A value with fits false means it was decoded but the
    // target lacks a character: the emoji then reads "?" for kAsIs, while the dash keeps its
    // engine byte 0x96 for kIso885915.
    std::optional<std::string> text;
    bool fits;
  } rows[] = {
      {"ISO-8859-1", "\xFC", TextCharset::kAsIs, "\xFC", true},
      {"UTF-8", "\xC3\xBC", TextCharset::kAsIs, "\xFC", true},
      {"utf-8*de", "\xC3\xBC", TextCharset::kAsIs, "\xFC", true},
      {"UTF-8", "\xF0\x9F\x98\x80", TextCharset::kAsIs, "?", false},
      {"UTF-8", "\xFF", TextCharset::kAsIs, std::nullopt, false},
      {"KOI8-R", "\xF0\xD2", TextCharset::kAsIs, "??", false},
      {"ISO-8859-2", "\xB9", TextCharset::kAsIs, "\x9A", true},  // s with caron
      {"x-no-such-charset", "a", TextCharset::kAsIs, std::nullopt, false},
      {"KOI8-R//TRANSLIT", "\xF0", TextCharset::kAsIs, std::nullopt, false},  // only a plain name reaches iconv
      {"../../tmp/x", "a", TextCharset::kAsIs, std::nullopt, false},
      // A header held in UTF-8 takes every character; one in ISO-8859-15 its own.
      {"UTF-8", "\xF0\x9F\x98\x80", TextCharset::kUtf8, emoji, true},
      {"ISO-8859-1", "\xFC", TextCharset::kUtf8, "\xFC", true},
      {"windows-1252", "\x80", TextCharset::kIso885915, "\x80", true},
      {"UTF-8", "\xE2\x80\x93", TextCharset::kIso885915, "\x96", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.charset) + " " + r.bytes);
    const auto word = DecodeWordBytes(r.charset, r.bytes, r.target);
    ASSERT_EQ(word.has_value(), r.text.has_value());
    if (!word) continue;
    EXPECT_EQ(word->text, *r.text);
    EXPECT_EQ(word->fits, r.fits);
  }
}

// Any other charset iconv knows is read through it, and only where the
// way back gives the same bytes, so that an unchanged line is written back
// as it came.
TEST(CharsetsTest, CharsetsIconvKnowsAreReadAndWrittenBackExactly) {
  const struct {
    const char* charset;
    std::string bytes;
    std::string utf8;  // what the engine's text reads as
  } rows[] = {
      {"ISO-8859-2", "Za\xBF\xF3\xB3\xE6", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"ISO-2022-JP", "\x1B$BF|K\\8l$G$9\x1B(B",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99"},
      {"Shift_JIS", "\x93\xFA\x96{", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"windows-1250", "P\xF8\xED\x9A" "ern\xEC", "P\xC5\x99\xC3\xAD\xC5\xA1" "ern\xC4\x9B"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.charset);
    const auto charset = IconvCharset::Open(r.charset);
    ASSERT_NE(charset, nullptr);
    std::string engine;
    ASSERT_TRUE(charset->AppendEngineText(r.bytes, engine));
    EXPECT_EQ(Cp1252ToUtf8(engine), r.utf8);
    std::string back;
    charset->AppendCharsetText(engine, back);
    EXPECT_EQ(back, r.bytes);
    EXPECT_FALSE(ReadsUnconverted(r.bytes, TextCharset::kIconv));
  }
  const auto latin2 = IconvCharset::Open("iso-8859-2");
  ASSERT_NE(latin2, nullptr);
  // What the charset lacks is written as "?".
  std::string written;
  latin2->AppendCharsetText(Engine("\xE2\x82\xAC \xC5\x82", TextCharset::kUtf8), written);
  EXPECT_EQ(written, "? \xB3");
  // Bytes not valid in it add nothing.
  const auto sjis = IconvCharset::Open("shift_jis");
  ASSERT_NE(sjis, nullptr);
  std::string text = "kept";
  EXPECT_FALSE(sjis->AppendEngineText("\x93", text));
  EXPECT_EQ(text, "kept");
  // Charsets that do not write ASCII as ASCII, names iconv does not know,
  // and names that are no charset names are not opened.
  for (const char* name : {"UTF-16", "UTF-7", "x-nobody", "ISO-8859-2//TRANSLIT", "../../etc/passwd", ""}) {
    EXPECT_EQ(IconvCharset::Open(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace tavrin
