#include "hosts/windows/win_console.h"

#include "hosts/windows/win_test.h"

namespace kv {
namespace {

WIN_TEST(WinConsole, AttributesStandAsThePcsAndCharactersAsTheirGlyphs) {
  static uint8_t cells[kScreenBytes];
  static CHAR_INFO out[kScreenRows * kScreenCols];
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    cells[2 * i] = static_cast<uint8_t>(i * 7);
    cells[2 * i + 1] = static_cast<uint8_t>(i);
  }
  cells[0] = 0;
  cells[2] = 0xDB;
  cells[4] = 0xE1;
  cells[6] = 0xB3;
  cells[8] = 'K';
  cells[2 * 1999] = 0xFE;
  ToConsoleCells(cells, out);
  // The console's attribute bits are the PC's: blue 1, green 2, red 4,
  // bright 8, the same four for the background above them.
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) WIN_EXPECT_EQ(i & 0xFF, out[i].Attributes);
  WIN_EXPECT_EQ(FOREGROUND_BLUE | FOREGROUND_RED | FOREGROUND_INTENSITY, 13);
  WIN_EXPECT_EQ(BACKGROUND_BLUE | BACKGROUND_GREEN | BACKGROUND_RED, 0x70);
  WIN_EXPECT_EQ(L' ', out[0].Char.UnicodeChar);  // character 0 shows as a blank
  WIN_EXPECT_EQ(0x2588, out[1].Char.UnicodeChar);
  WIN_EXPECT_EQ(0x00DF, out[2].Char.UnicodeChar);
  WIN_EXPECT_EQ(0x2502, out[3].Char.UnicodeChar);
  WIN_EXPECT_EQ(L'K', out[4].Char.UnicodeChar);
  WIN_EXPECT_EQ(0x25A0, out[1999].Char.UnicodeChar);
}

}  // namespace
}  // namespace kv
