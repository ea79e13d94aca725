/*
 * Checks the code page 437 and UTF-16 conversions in both directions. Chosen characters go one
 * way, then all 255 non-zero bytes go out and back. The rest covers characters that the code page
 * lacks and the two length limits, which behave differently: ToWide refuses, FromWide cuts.
 */
#include "hosts/windows/win_names.h"

#include "hosts/windows/win_test.h"

namespace kv {
namespace {

WIN_TEST(WinNames, CodePageCharactersBecomeTheirUnicode) {
  struct Case {
    uint8_t dos;
    wchar_t wide;
  } cases[] = {
      {'A', L'A'}, {0xE1, 0x00DF}, {0xC4, 0x2500}, {0xCD, 0x2550}, {0x82, 0x00E9},
      {0xFF, 0x00A0}, {0x7F, 0x2302}, {0x07, 0x0007}, {0x1A, 0x001A},
  };
  for (const Case& c : cases) {
    char text[1] = {static_cast<char>(c.dos)};
    // Both units start as 1, so the zero expected in out[1] can only be ToWide's terminator.
    wchar_t out[2] = {1, 1};
    WIN_EXPECT_TRUE(ToWide(text, 1, out, 2));
    WIN_EXPECT_EQ(c.wide, out[0]);
    WIN_EXPECT_EQ(0, out[1]);
  }
}

WIN_TEST(WinNames, EveryByteComesBackTheSame) {
  char all[255];
  // Byte 0 is left out because FromWide stops at the first zero unit.
  for (int i = 0; i < 255; ++i) all[i] = static_cast<char>(i + 1);
  wchar_t wide[256];
  WIN_EXPECT_TRUE(ToWide(all, 255, wide, 256));
  PStr back;
  WIN_EXPECT_TRUE(FromWide(wide, &back));
  WIN_EXPECT_EQ(255, back.len);
  for (int i = 0; i < 255; ++i) WIN_EXPECT_EQ(i + 1, static_cast<uint8_t>(back.s[i]));
}

WIN_TEST(WinNames, ACharacterThatTheCodePageLacksCannotBeNamed) {
  PStr out;
  WIN_EXPECT_TRUE(!FromWide(L"KV\x20AC.TXT", &out));
  WIN_EXPECT_TRUE(Equal(out, "KV?.TXT"));
  // Half of a surrogate pair: a character beyond the basic plane.
  WIN_EXPECT_TRUE(!FromWide(L"A\xD83D\xDE00", &out));
  // FromWide looks at single units, so one pair leaves two question marks.
  WIN_EXPECT_TRUE(Equal(out, "A??"));
  WIN_EXPECT_TRUE(FromWide(L"C:\\K\x00DF", &out));
  WIN_EXPECT_TRUE(Equal(out, "C:\\K\xE1"));
}

WIN_TEST(WinNames, TooLongForTheRoomIsRefused) {
  wchar_t out[4];
  WIN_EXPECT_TRUE(ToWide("ABC", 3, out, 4));
  WIN_EXPECT_TRUE(!ToWide("ABCD", 4, out, 4));
}

WIN_TEST(WinNames, ALongNameIsCutAt255) {
  wchar_t wide[301];
  for (int i = 0; i < 300; ++i) wide[i] = L'x';
  wide[300] = 0;
  PStr out;
  // The cut does not make the result false; only a lacking character does.
  WIN_EXPECT_TRUE(FromWide(wide, &out));
  WIN_EXPECT_EQ(255, out.len);
}

}  // namespace
}  // namespace kv
