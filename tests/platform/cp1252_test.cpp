/*
 * Checks Windows-1252 case mapping and the conversion to and from UTF-8. Both are run over all 256
 * byte values as well as over chosen characters, so a wrong table entry shows even where no row
 * names it. Text from outside is tried as UTF-8 first and kept as plain bytes if it is not valid.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Cp1252CaseTest, UmlautsAndSpecialLetters) {
  // The distance between the cases is not constant: 0x20 for a and ä, 0x10 for š, œ and ž, and
  // 0x60 for ÿ, so adding a fixed offset would not do.
  struct Row {
    char lower, upper;
  } const rows[] = {
      {'a', 'A'},       {'z', 'Z'},       {'\xe4', '\xc4'} /* ä Ä */, {'\xf6', '\xd6'} /* ö Ö */,
      {'\xfc', '\xdc'} /* ü Ü */,          {'\xe0', '\xc0'},           {'\xfe', '\xde'},
      {'\x9a', '\x8a'} /* š Š */,          {'\x9c', '\x8c'} /* œ Œ */,  {'\x9e', '\x8e'} /* ž Ž */,
      {'\xff', '\x9f'} /* ÿ Ÿ */,
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(r.lower)));
    EXPECT_EQ(ToUpper1252(r.lower), r.upper);
    EXPECT_EQ(ToLower1252(r.upper), r.lower);
  }
  // No case partner: ß, ÷, ×, µ, digits, signs.
  for (char c : std::string("\xdf\xf7\xd7\xb5" "09!@[`{")) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_EQ(ToUpper1252(c), c);
    EXPECT_EQ(ToLower1252(c), c);
  }
  EXPECT_EQ(ToUpper1252("Gr\xfc\xdf" "e"), "GR\xdc\xdf" "E");
}

TEST(Cp1252CaseTest, MappingIsABijectionOnLetterPairs) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(ToUpper1252(ToLower1252(ToUpper1252(c))), ToUpper1252(c));
    // Bytes that ToUpper1252 leaves alone are skipped: 'A' stays 'A' there but becomes 'a' in
    // lower case.
    if (ToUpper1252(c) != c) {
      EXPECT_EQ(ToLower1252(ToUpper1252(c)), c);
    }
  }
}

TEST(Cp1252Utf8Test, AllBytesSurviveARoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  const auto back = Utf8ToCp1252(utf8);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text, all);
  EXPECT_EQ(back->unmappable, 0u);
}

TEST(Cp1252Utf8Test, KnownCharacters) {
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xe2\x82\xac");   // €
  EXPECT_EQ(Cp1252ToUtf8("\xe4"), "\xc3\xa4");       // ä
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xc2\x81");       // undefined: C1 control
  EXPECT_EQ(Cp1252ToUtf8("\x9f"), "\xc5\xb8");       // Ÿ
}

TEST(Cp1252Utf8Test, CharactersOutsideBecomeQuestionMarks) {
  // One "?" stands for one character, not for one byte: the arrow has three bytes and the emoji
  // four.
  const auto converted = Utf8ToCp1252("a\xe2\x86\x92z\xf0\x9f\x98\x80");  // a→z😀
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->text, "a?z?");
  EXPECT_EQ(converted->unmappable, 2u);
  // U+0080 is a C1 control that Windows-1252 has no byte for (0x80 is €).
  EXPECT_EQ(Utf8ToCp1252("\xc2\x80")->text, "?");
}

TEST(Cp1252Utf8Test, InvalidUtf8IsTakenAsBytes) {
  for (const std::string bad : {"\xe4", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsValidUtf8(bad));
    EXPECT_FALSE(Utf8ToCp1252(bad).has_value());
    // A lone 0xE4 is a broken sequence in UTF-8 but a plain ä in Windows-1252.
    EXPECT_EQ(ExternalTextTo1252(bad), bad);
  }
  EXPECT_EQ(ExternalTextTo1252("gr\xc3\xbc\xc3\x9f"), "gr\xfc\xdf");
}

}  // namespace
}  // namespace tavrin
