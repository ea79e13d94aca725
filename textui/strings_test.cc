/*
 * Checks the string helpers through S and P, which convert between PStr and std::string so that
 * expected values can be plain literals. The cases dwell on the edges: zero and negative widths,
 * the full 255 characters, empty text, leading blanks and bytes above ASCII.
 */
#include "textui/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

std::string S(const PStr& s) { return std::string(s.s, s.len); }
PStr P(const std::string& s) { return Str(s.data(), static_cast<int>(s.size())); }

TEST(Strings, CharStrAndPadTo) {
  EXPECT_EQ("", S(CharStr('x', 0)));
  EXPECT_EQ("---", S(CharStr('-', 3)));
  EXPECT_EQ("abc  ", S(PadTo(P("abc"), 5)));
  EXPECT_EQ("ab", S(PadTo(P("abc"), 2)));
  EXPECT_EQ("", S(PadTo(P("abc"), 0)));
  EXPECT_EQ("", S(PadTo(P("abc"), -4)));
  EXPECT_EQ(255, PadTo(P("abc"), 255).len);
}

TEST(Strings, CenterStrMovesTextRightByHalfTheTrailingBlanksRoundedUp) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"LICENCE   ", "  LICENCE "},
      {"LICENCE", "LICENCE"},
      {"AB ", " AB"},
      {"A__  ", " A__ "},        // underscores are text
      {" lead", " lead"},        // a leading blank: unchanged
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, S(CenterStr(P(c.in)))) << c.in;
}

TEST(Strings, CenterStrOfAPaddedLine) {
  std::string s(45, 'x');
  // 80 - 45 leaves 35 trailing blanks: (35 + 1) / 2 = 18 go in front and 17 stay behind.
  EXPECT_EQ(std::string(18, ' ') + s + std::string(17, ' '), S(CenterStr(PadTo(P(s), 80))));
  // The title page prompt starts at column 18.
  PStr prompt = CenterStr(PadTo(Str("Press any key to begin installation procedure"), 80));
  EXPECT_EQ(80, prompt.len);
  EXPECT_EQ("Press", S(prompt).substr(18, 5));
}

TEST(Strings, TrimRightDropsBlanksAndUnderscores) {
  EXPECT_EQ("C:\\KV", S(TrimRight(P("C:\\KV__  "))));
  // Blanks and underscores alternate here, so trimming one kind and then the other once would not
  // be enough.
  EXPECT_EQ("C:\\KV", S(TrimRight(P("C:\\KV _ _"))));
  EXPECT_EQ("", S(TrimRight(P(" _ __  "))));
  EXPECT_EQ("A B", S(TrimRight(P("A B"))));
}

TEST(Strings, UpperStrTouchesOnlyAsciiLetters) {
  EXPECT_EQ("AGREE", S(UpperStr(P("agree"))));
  // In ASCII the backquote comes just before a and the brace just after z, so a range one too wide
  // would change them.
  EXPECT_EQ("C:\\{KV}@`~", S(UpperStr(P("c:\\{kv}@`~"))));
  EXPECT_EQ("\x81\xE1\x84Z", S(UpperStr(P("\x81\xE1\x84z"))));  // ü ß ä stay
}

TEST(Strings, FrameLine) {
  EXPECT_EQ("[==]", S(FrameLine('[', '=', ']', 2)));
  EXPECT_EQ("[]", S(FrameLine('[', '=', ']', 0)));
}

}  // namespace
}  // namespace kv
