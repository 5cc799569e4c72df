#include "platform/text.h"

#include <gtest/gtest.h>
#include <random>

namespace tavrin {
namespace {

struct KeywordCase {
  const char* keyword;
  std::string text;
  bool taken;
  std::string rest;  // text afterwards
};

TEST(TakeKeywordTest, Table) {
  const KeywordCase cases[] = {
      // Case of A..Z is ignored.
      {"Sub", "sub Foo", true, "Foo"},
      {"Sub", "SUB Foo", true, "Foo"},
      {"Do Include", "do include \"x.inc\"", true, "\"x.inc\""},
      // A letter after a word keyword fails; digits, brackets, punctuation pass.
      {"Sub", "Subroutine", false, "Subroutine"},
      {"Sub", "Sub1", true, "1"},
      {"Sub", "Sub(1)", true, "(1)"},
      {"Sub", "Sub_x", true, "_x"},
      {"Sub", "Sub", true, ""},
      {"Sub", "Su", false, "Su"},
      {"Not", "Notfall", false, "Notfall"},
      // A byte of 128..255 is no letter here.
      {"Not", "Not\xe4rger", true, "\xe4rger"},
      // Umlauts are not case-folded: only A..Z.
      {"\xc4nd", "\xe4nd x", false, "\xe4nd x"},
      // Keywords of punctuation only may be followed by letters.
      {"=", "=abc", true, "abc"},
      {"<>", "<> b", true, "b"},
      {"(", "(x)", true, "x)"},
      // "-" and "_" count as word characters of the keyword.
      {"-x", "-xy", false, "-xy"},
      {"_", "_a", false, "_a"},
      {"_", "_1", true, "1"},
      // The rest is trimmed of blanks and control characters at both ends.
      {"If", "If \t\r\n a = b \x01\x1f ", true, "a = b"},
      // The keyword must stand at the very start: no leading blanks skipped.
      {"If", " If a", false, " If a"},
      {"If", "", false, ""},
      // An empty keyword matches and only trims.
      {"", "  x  ", true, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " in [" + c.text + "]");
    std::string text = c.text;
    EXPECT_EQ(TakeKeyword(c.keyword, text), c.taken);
    EXPECT_EQ(text, c.rest);

    std::string_view view = c.text;
    EXPECT_EQ(TakeKeyword(c.keyword, view), c.taken);
    EXPECT_EQ(view, c.rest);
  }
}

TEST(TrimTest, RemovesBytesUpToBlankOnly) {
  EXPECT_EQ(Trim("\x01 a b \x7f\t"), "a b \x7f");
  EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");  // no-break space is not trimmed
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Line breaks found and counted sixteen bytes at a time agree with a byte
// by byte look, wherever the break falls against those sixteen.
TEST(LineBreakTest, FoundAndCountedAsByteByByte) {
  std::mt19937 random(7);
  const char bytes[] = {'a', '\r', '\n', ' ', '\xe4', '\x0d' + 1, '\x0a' - 1};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 70, 'x');
    for (char& c : text) c = random() % 4 == 0 ? bytes[random() % sizeof bytes] : 'x';
    SCOPED_TRACE(round);
    std::size_t cr = 0, lf = 0;
    for (const char c : text) {
      cr += c == '\r';
      lf += c == '\n';
    }
    const LineBreakCounts counts = CountLineBreaks(text);
    EXPECT_EQ(counts.cr, cr);
    EXPECT_EQ(counts.lf, lf);
    const std::size_t from = text.empty() ? 0 : random() % text.size();
    std::size_t expected = std::string_view::npos;
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        expected = i;
        break;
      }
    }
    EXPECT_EQ(FindLineBreak(text, from), expected);
  }
  // Past 255 blocks of sixteen the byte lanes would wrap.
  EXPECT_EQ(CountLineBreaks(std::string(16 * 300, '\n')).lf, 16U * 300);
}

}  // namespace
}  // namespace tavrin
