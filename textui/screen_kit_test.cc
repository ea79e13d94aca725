/*
 * Exercises the screen kit on a virtual PC, checking the text buffer, the cursor and what reached
 * the simulated display and keyboard. Each test gets a fresh fixture and starts from KitInit, so
 * the window is the whole screen and line mode is on until a clear. Kit calls count from 1 while
 * the cell helpers and cursor getters count from 0, so expected positions are one lower than those
 * passed in.
 */
#include "textui/screen_kit.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/cells.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

class ScreenKit : public ::testing::Test {
 protected:
  void SetUp() override { KitInit(); }
  void Write(const std::string& text) { KitConsole(text.data(), static_cast<int>(text.size())); }
  // Fills by direct writes, which ignore the window and leave the cursor alone; a # found later
  // marks a cell the kit did not touch.
  void FillScreen(char ch) {
    for (int row = 0; row < 25; ++row) PutStr(std::string(80, ch).c_str(), row, 0, 0x4F);
  }
  VirtualPc pc;
};

TEST_F(ScreenKit, StartsWithBlanksInAttribute7) {
  EXPECT_EQ(7, KitTextAttr);
  EXPECT_EQ(std::string(80, ' '), CellText(24, 0, 80));
  EXPECT_TRUE(AllAttr(12, 0, 80, 7));
  EXPECT_EQ(0, KitCursorRow());
  EXPECT_EQ(0, KitCursorCol());
}

TEST_F(ScreenKit, ConsoleWrapsAtTheWindowsRightEdge) {
  FillScreen('#');
  KitSetWindow(5, 4, 75, 20);
  KitTextAttr = 0x70;
  KitClearWindow();
  // The window is 75 - 5 + 1 = 71 columns wide, so the a's fill its first row and bcd starts the
  // second, leaving the cursor in column 4 + 3 = 7.
  Write(std::string(71, 'a') + "bcd");
  EXPECT_EQ(std::string(71, 'a'), CellText(3, 4, 71));
  EXPECT_EQ("bcd ", CellText(4, 4, 4));
  EXPECT_TRUE(AllAttr(4, 4, 3, 0x70));
  // The neighbours just left and right of the window's columns 4 to 74.
  EXPECT_EQ("##", CellText(3, 3, 1) + CellText(3, 75, 1));
  EXPECT_EQ(4, KitCursorRow());
  EXPECT_EQ(7, KitCursorCol());
}

TEST_F(ScreenKit, ConsoleScrollsInsideTheWindowOnly) {
  FillScreen('#');
  KitSetWindow(11, 3, 20, 5);  // rows 2 to 4, columns 10 to 19
  KitClearWindow();
  // Four lines in three rows scroll once, so L1 is lost; the cursor ends two columns past the left
  // edge, at 10 + 2 = 12.
  Write("L1\r\nL2\r\nL3\r\nL4");
  EXPECT_EQ("L2        ", CellText(2, 10, 10));
  EXPECT_EQ("L3        ", CellText(3, 10, 10));
  EXPECT_EQ("L4        ", CellText(4, 10, 10));
  EXPECT_EQ(std::string(10, '#'), CellText(1, 10, 10));
  EXPECT_EQ(std::string(10, '#'), CellText(5, 10, 10));
  EXPECT_EQ("##", CellText(3, 9, 1) + CellText(3, 20, 1));
  EXPECT_EQ(4, KitCursorRow());
  EXPECT_EQ(12, KitCursorCol());
}

TEST_F(ScreenKit, LineFeedKeepsTheColumnAndCarriageReturnKeepsTheRow) {
  // The line feed leaves the cursor in column 2, so cd lands in columns 2 and 3; the carriage
  // return then puts X in column 0 of that same row.
  Write("ab\ncd\rX");
  EXPECT_EQ("ab", CellText(0, 0, 2));
  EXPECT_EQ("X cd", CellText(1, 0, 4));
}

TEST_F(ScreenKit, FullScreenOfWordsDoesNotScroll) {
  KitClearWindow();
  // 139 words of 14 characters make 1946 cells, that is 24 full rows and 26 cells, short of the
  // 2000 that would scroll.
  for (int i = 0; i < 139; ++i) Write("*INSTALLATION*");
  EXPECT_EQ("*INSTALLATION*", CellText(0, 0, 14));
  EXPECT_EQ(24, KitCursorRow());
  EXPECT_EQ(26, KitCursorCol());
}

TEST_F(ScreenKit, DeleteLineMovesTheWindowsLowerLinesUp) {
  FillScreen('#');
  KitSetWindow(1, 3, 80, 6);  // rows 2 to 5
  KitTextAttr = 0x1E;
  KitClearWindow();
  Write("A\r\nB\r\nC\r\nD");
  // Window row 2 is screen row 3, the line with B; C and D move up, and the blank row takes the
  // current attribute 1Eh.
  KitGotoXY(1, 2);
  KitDeleteLine();
  EXPECT_EQ("ACD ", CellText(2, 0, 1) + CellText(3, 0, 1) + CellText(4, 0, 1) + CellText(5, 0, 1));
  EXPECT_TRUE(AllAttr(5, 0, 80, 0x1E));
  EXPECT_EQ('#', GetCell(6, 0));
  EXPECT_EQ(3, KitCursorRow());  // the cursor stays
}

TEST_F(ScreenKit, BelBeepsWithoutMovingTheCursor) {
  KitClearWindow();
  Write("AB\aC");
  EXPECT_EQ(1, pc.beeps());
  EXPECT_EQ("ABC ", CellText(0, 0, 4));
  EXPECT_EQ(3, KitCursorCol());
}

TEST_F(ScreenKit, LineModeUntilTheFirstClear) {
  KitWriteLn("No parameters are applicable");
  // In line mode the flush must not reach the display, so the update count stays 0.
  KitFlush();
  EXPECT_EQ("No parameters are applicable\r\n", pc.line_text());
  EXPECT_EQ(0, pc.updates());
  KitClearWindow();
  KitWriteLn("on the page");
  KitFlush();
  EXPECT_EQ("No parameters are applicable\r\n", pc.line_text());
  EXPECT_EQ(1, pc.updates());
  EXPECT_EQ("on the page", CellText(0, 0, 11));
  KitInit();  // a new run starts in line mode again
  KitWriteLn("x");
  EXPECT_EQ("No parameters are applicable\r\nx\r\n", pc.line_text());
}

TEST_F(ScreenKit, ExitFlushesAndEndsWithTheCode) {
  // Run gives back the code passed to KitExit; the single update shows that the page was flushed
  // before the exit.
  EXPECT_EQ(200, pc.Run([] {
    KitClearWindow();
    KitWriteLn("Release file invalid");
    KitExit(200);
  }));
  EXPECT_EQ(1, pc.updates());
}

TEST_F(ScreenKit, BadWindowsAreIgnored) {
  KitSetWindow(5, 4, 75, 20);
  // These five fail in turn on reversed columns, reversed rows, column 81, column 0 and row 26;
  // the first window must survive them all.
  KitSetWindow(10, 1, 5, 25);
  KitSetWindow(1, 10, 80, 9);
  KitSetWindow(1, 1, 81, 25);
  KitSetWindow(0, 1, 80, 25);
  KitSetWindow(1, 1, 80, 26);
  FillScreen('#');
  KitClearWindow();
  EXPECT_EQ('#', GetCell(2, 4));
  EXPECT_EQ(' ', GetCell(3, 4));
  EXPECT_EQ(' ', GetCell(19, 74));
  EXPECT_EQ('#', GetCell(19, 75));
  EXPECT_EQ(3, KitCursorRow());
  EXPECT_EQ(4, KitCursorCol());
}

TEST_F(ScreenKit, GotoInsideTheWindowOnly) {
  KitSetWindow(5, 4, 75, 20);
  KitGotoXY(2, 3);
  EXPECT_EQ(5, KitCursorRow());
  EXPECT_EQ(5, KitCursorCol());
  // One column too far, one row too far, and column 0: the window has 71 columns and 17 rows.
  KitGotoXY(72, 1);
  KitGotoXY(1, 18);
  KitGotoXY(0, 1);
  EXPECT_EQ(5, KitCursorRow());
  EXPECT_EQ(5, KitCursorCol());
  KitGotoScreenXY(80, 25);  // no window test
  EXPECT_EQ(24, KitCursorRow());
  EXPECT_EQ(79, KitCursorCol());
}

TEST_F(ScreenKit, SetTextColorKeepsTheBackground) {
  KitTextAttr = 0x70;
  KitSetTextColor(1);
  EXPECT_EQ(0x71, KitTextAttr);
  KitSetTextColor(17);
  EXPECT_EQ(0xF1, KitTextAttr);
  // The blink bit set by colour 17 goes again, while the background 70h stays.
  KitSetTextColor(14);
  EXPECT_EQ(0x7E, KitTextAttr);
}

// Blue (1) and light blue (9) on a monochrome card are underlined text.
TEST_F(ScreenKit, SetTextColorOnAMonochromeAdapterGivesWhatItShows) {
  pc.SetAdapterType(0);
  struct Case {
    // The last case loses its reverse video: 70h with colour 15 is 7Fh, whose bright bit decides,
    // giving 0Fh.
    uint8_t before, colour, after;
  } cases[] = {{0x07, 1, 0x07}, {0x07, 9, 0x0F}, {0x07, 14, 0x0F}, {0x07, 4, 0x07},
               {0x07, 17, 0x87}, {0x70, 1, 0x70}, {0x70, 15, 0x0F}};
  for (const Case& c : cases) {
    KitTextAttr = c.before;
    KitSetTextColor(c.colour);
    EXPECT_EQ(c.after, KitTextAttr) << int(c.before) << " " << int(c.colour);
  }
}

TEST_F(ScreenKit, MapColorOnMonochromeAndColourAdapters) {
  struct Case {
    // On a colour adapter the same attributes must come back unchanged.
    uint8_t attr, mono;
  } cases[] = {{0x70, 0x70}, {0x0F, 0x0F}, {0x0E, 0x0F}, {0x71, 0x70}, {0x07, 0x07},
               {0x03, 0x07}, {0x1F, 0x0F}, {0x8E, 0x8F}};
  for (const Case& c : cases) {
    pc.SetAdapterType(0);
    EXPECT_EQ(c.mono, KitMapColor(c.attr)) << int(c.attr);
    pc.SetAdapterType(3);
    EXPECT_EQ(c.attr, KitMapColor(c.attr)) << int(c.attr);
  }
}

TEST_F(ScreenKit, WriteToggledReturnsToTheAttributeBeforeEachSwitch) {
  const uint8_t table[4] = {10, 11, 12, 13};
  // The literals are split because a hex escape swallows the hex digits that follow it: b, c, d
  // and e would become part of the code.
  KitWriteToggled(Str("a\x01" "b\x02" "c\x02" "d\x01" "e"), 3, 1, table);
  EXPECT_EQ("abcde", CellText(2, 0, 5));
  const uint8_t want[] = {10, 11, 12, 11, 10};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(want[i], GetAttr(2, i)) << i;
  // Overlapping switches: closing 2 restores the 10 from before it was opened, although 1 is still
  // on.
  KitWriteToggled(Str("\x02x\x01y\x02z"), 4, 1, table);
  EXPECT_EQ(12, GetAttr(3, 0));
  EXPECT_EQ(11, GetAttr(3, 1));
  EXPECT_EQ(10, GetAttr(3, 2));
}

TEST_F(ScreenKit, WriteAtLeavesTheCursor) {
  KitWriteAt(Str("hello"), 13, 31, 0x70);
  EXPECT_EQ("hello", CellText(12, 30, 5));
  EXPECT_TRUE(AllAttr(12, 30, 5, 0x70));
  EXPECT_EQ(0, KitCursorRow());
  EXPECT_EQ(0, KitCursorCol());
}

TEST_F(ScreenKit, FrameWindowDrawsOnlyTheFrameAndACentredHeader) {
  FillScreen('#');
  KitFrameWindow(6, 4, 74, 20, 0x70, 0x71, Str("HEAD"));
  std::string top = "\xD5" + std::string(67, '\xCD') + "\xB8";
  // The inside is 67 cells wide, so the header starts (67 - 4) / 2 = 31 cells after the corner, in
  // column 5 + 1 + 31 = 37.
  top.replace(1 + 31, 4, "HEAD");
  EXPECT_EQ(top, CellText(3, 5, 69));
  EXPECT_TRUE(AllAttr(3, 37, 4, 0x71));
  EXPECT_EQ(0x70, GetAttr(3, 36));
  EXPECT_EQ("\xB3" + std::string(67, '#') + "\xB3", CellText(10, 5, 69));
  EXPECT_EQ("\xD4" + std::string(67, '\xCD') + "\xBE", CellText(19, 5, 69));
  EXPECT_EQ("##", CellText(2, 5, 1) + CellText(20, 5, 1));
  // Only four cells lie between the corners, so the header is cut to LONG; an empty header leaves
  // the top line whole.
  KitFrameWindow(1, 1, 6, 3, 0x70, 0x71, Str("LONGHEADER"));
  EXPECT_EQ("\xD5LONG\xB8", CellText(0, 0, 6));
  KitFrameWindow(1, 5, 6, 7, 0x70, 0x71, Str(""));
  EXPECT_EQ("\xD5\xCD\xCD\xCD\xCD\xB8", CellText(4, 0, 6));
}

TEST_F(ScreenKit, StuffKeysTakesTheFirst16Characters) {
  // A text under the limit arrives complete, its carriage return included.
  KitStuffKeys(Str("KV\r"));
  EXPECT_EQ("KV\r", pc.stuffed());
}

TEST_F(ScreenKit, StuffKeysCutsAt16) {
  KitStuffKeys(Str("ABCDEFGHIJKLMNOPQRST"));
  EXPECT_EQ("stuff ABCDEFGHIJKLMNOP", pc.log().back());  // cut before the buffer sees it
}

}  // namespace
}  // namespace kv
