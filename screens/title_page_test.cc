#include "screens/title_page.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

int RunTitle(VirtualPc& pc) {
  StartScreen();
  return pc.Run([] { ShowTitleScreen(); });
}

TEST(TitlePage, WordsColoursAndPrompt) {
  VirtualPc pc;
  // The pause divides keys typed too early from those that answer the page, so the x behind it is
  // not discarded.
  pc.PushPause();
  pc.PushText("x");
  ASSERT_EQ(VirtualPc::kReturned, RunTitle(pc));
  // 139 words of 14 cells fill rows 0 to 23 and 26 cells of row 24; the
  // splash box covers rows 3 to 19, columns 4 to 74.
  EXPECT_EQ("*INSTALLATION*", CellText(0, 0, 14));
  const uint8_t first_colours[] = {13, 12, 14, 1, 5};
  for (int w = 0; w < 5; ++w) EXPECT_EQ(first_colours[w], GetAttr(0, w * 14)) << w;
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (r >= 3 && r <= 19 && c >= 4 && c <= 74) continue;
      // The low four bits are the foreground; 0 and 8 are black and dark grey, which would hardly
      // show.
      uint8_t fg = GetAttr(r, c) & 0x0F;
      EXPECT_TRUE(fg != 0 && fg != 8) << r << "," << c;
    }
  }
  // The prompt replaces the 26 word cells and fills the row: 18 blanks, 45 characters, 17 blanks.
  std::string prompt = CellText(24, 0, 80);
  EXPECT_EQ(std::string(18, ' ') + "Press any key to begin installation procedure" +
                std::string(17, ' '),
            prompt);
  EXPECT_TRUE(AllAttr(24, 0, 80, 0x70));
}

TEST(TitlePage, SplashBox) {
  VirtualPc pc;
  pc.PushPause();
  pc.PushText("x");
  ASSERT_EQ(VirtualPc::kReturned, RunTitle(pc));
  // The grey area, one grey column outside each side of the frame.
  EXPECT_TRUE(AllAttr(3, 4, 71, 0x70));
  EXPECT_TRUE(AllAttr(19, 4, 71, 0x70));
  EXPECT_EQ('\xD5', GetCell(3, 5));
  EXPECT_EQ('\xB8', GetCell(3, 73));
  EXPECT_EQ('\xD4', GetCell(19, 5));
  EXPECT_EQ('\xBE', GetCell(19, 73));
  EXPECT_EQ('\xCD', GetCell(3, 40));
  EXPECT_EQ('\xB3', GetCell(10, 5));
  EXPECT_EQ(' ', GetCell(10, 4));
  EXPECT_EQ(0x70, GetAttr(10, 4));
  EXPECT_EQ(0x70, GetAttr(10, 74));
  for (int k = 1; k <= 7; ++k) {
    PStr row = LogoRow(k);
    EXPECT_EQ(k == 1 ? 60 : 58, row.len);
  }
  EXPECT_EQ(AsString(LogoRow(2)), AsString(LogoRow(4)));
  EXPECT_EQ(AsString(LogoRow(1)).substr(0, 20), CellText(5, 10, 20));
  EXPECT_EQ(0x71, GetAttr(5, 10));
  // Text is centred on 80 columns with the odd blank on the left: 21 characters leave 59, so 30
  // come first.
  EXPECT_EQ("Communications System", CellText(10, 30, 21));
  EXPECT_EQ(0x70, GetAttr(10, 30));
  EXPECT_EQ("Calverine Edition", CellText(12, 32, 17));
  // The literal is split because 1070 would otherwise be read as more hex digits of the escape.
  EXPECT_EQ("Single-line \xE1" "1070 / 29 May '92", CellText(13, 25, 30));
  EXPECT_EQ("(C) 1992 Haldrenne Software Inc.", CellText(15, 24, 32));
  EXPECT_EQ(47, static_cast<int>(CellText(16, 17, 47).size()));
  EXPECT_EQ(' ', GetCell(16, 16));
  EXPECT_EQ("For evaluation only", CellText(17, 31, 19));
  for (int row : {4, 14, 18}) EXPECT_EQ(std::string(67, ' '), CellText(row, 6, 67)) << row;
  EXPECT_EQ(0x0F, KitTextAttr);
  EXPECT_EQ(9, pc.cursor_start());  // hidden
}

TEST(TitlePage, KeysTypedEarlyAreDiscardedAndAKeyEndsThePage) {
  VirtualPc pc;
  pc.PushText("abc");  // typed while the words were written: discarded
  pc.PushPause();
  pc.PushText("de");  // typed together once the box is up: both taken
  EXPECT_EQ(VirtualPc::kReturned, RunTitle(pc));
  // Zero shows that e was taken along with d, not left for the next page.
  EXPECT_EQ(0u, pc.keys_left());
}

TEST(TitlePage, MonochromeUsesOneAttributeForLogoAndText) {
  VirtualPc pc;
  pc.SetAdapterType(0);
  pc.PushPause();
  pc.PushText("x");
  ASSERT_EQ(VirtualPc::kReturned, RunTitle(pc));
  // In colour these two cells differ: 0x71 for the logo, 0x70 for the text.
  EXPECT_EQ(GetAttr(5, 10), GetAttr(10, 30));
}

// A monochrome card shows normal, bright and reverse video; anything else
// (the words' colours 01h, 09h) it underlines.
TEST(TitlePage, MonochromePageHoldsOnlyWhatTheCardShows) {
  VirtualPc pc;
  pc.SetAdapterType(0);
  pc.PushPause();
  pc.PushText("x");
  ASSERT_EQ(VirtualPc::kReturned, RunTitle(pc));
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      uint8_t attr = GetAttr(row, col);
      EXPECT_TRUE(attr == 0x07 || attr == 0x0F || attr == 0x70) << row << "," << col << ": " << int(attr);
    }
  }
}

// Worked out once by hand: each byte XOR 0x5A, both ways.
TEST(TitlePage, UnscrambleTurnsAKnownPairIntoEachOther) {
  // For the first byte, 0x11 XOR 0x5A is 0x4B, the letter K.
  const char scrambled[] = "\x11\x7D\x0C\x3B\x28\x28\x3F\x36";
  EXPECT_EQ("K'Varrel", AsString(Unscramble(Str(scrambled), 0x5A)));
  EXPECT_EQ(scrambled, AsString(Unscramble(Str("K'Varrel"), 0x5A)));
  EXPECT_EQ(0, Unscramble(Str(""), 7).len);
}

}  // namespace
}  // namespace kv
