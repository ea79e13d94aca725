/*
 * Draws the frame, packed texts, directory field and message line into the screen's cells, then
 * reads characters and attributes back from those cells. The drawing tests call the functions
 * directly and clear the window first, since blank cells are part of what they check. The editor
 * test goes through the virtual PC's Run, because it needs queued keys.
 */
#include "screens/page_frame.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

class PageFrameTest : public OnePcTest {};

// A box's title and a status line as a page's texts give them.
constexpr PageText kFrameTextsList[] = {
    {kTitleRow, kTitleCol, kAttrText, "SOME TITLE"},
    {1, 0, kStatusLineCode, "\x01KEYS: F10\x01-Go"},
    {},
};
constexpr auto kFrameTexts = Pack<PackedSize(kFrameTextsList)>(kFrameTextsList);

TEST_F(PageFrameTest, FrameReplacesWhatStoodThere) {
  KitClearWindow();
  // Text inside the coming box and a shown cursor give DrawPageFrame something to remove;
  // otherwise the checks for blank rows and a hidden cursor could pass by themselves.
  PutStr("left over", 10, 40, kAttrValue);
  ShowCursor();
  DrawPageFrame();
  PutTexts(kFrameTexts, 0);
  EXPECT_EQ("K'Varrel", CellText(0, 72, 8));
  EXPECT_TRUE(AllAttr(0, 72, 8, 7));
  EXPECT_EQ("\xE1" "1070/Install", CellText(1, 67, 13));
  EXPECT_TRUE(AllAttr(1, 67, 13, 7));
  // An entry with row 0 ends a page, so the status line's entry carries row 1 and yet lands on row
  // 0. The \x01 bytes take no cell but switch the attribute: 9 cells of "KEYS: F10" in 14, then 3
  // of "-Go" in 3.
  EXPECT_EQ("KEYS: F10-Go", CellText(0, 0, 12));
  EXPECT_TRUE(AllAttr(0, 0, 9, 14));
  EXPECT_TRUE(AllAttr(0, 9, 3, 3));
  // The outer box over rows 2 to 23 with the title on its top edge.
  EXPECT_EQ("\xDA" "SOME TITLE" "\xC4", CellText(2, 0, 12));
  EXPECT_TRUE(AllAttr(2, 0, 80, 3));
  EXPECT_EQ('\xBF', GetCell(2, 79));
  EXPECT_EQ('\xC0', GetCell(23, 0));
  EXPECT_EQ('\xD9', GetCell(23, 79));
  for (int row = 3; row <= 22; ++row) {
    EXPECT_EQ("\xB3" + std::string(78, ' ') + "\xB3", CellText(row, 0, 80)) << row;
  }
  EXPECT_EQ(std::string(80, ' '), CellText(24, 0, 80));
  EXPECT_EQ(9, pc.cursor_start());  // hidden
}

// Texts whose squeezed block holds every kind of copy: a run that copies
// the bytes it makes (distance 1), copies of the longest length, and a
// repeat from more than 256 bytes back (the distance's high bits).
constexpr PageText kRepeatingTexts[] = {
    {3, 1, kAttrText, "=========================================================================="},
    {4, 1, kAttrValue, "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQ"},
    {5, 1, kAttrText, "Pack my box with five dozen liquor jugs!  zyxwvutsrqponmlkjihgfedcba #$%&"},
    {6, 1, kAttrText, "Sphinx of black quartz, judge my vow.  RSTUVWXYZ 9876543210 ()*+,-./:;<>?"},
    {7, 1, kAttrText, "How vexingly quick daft zebras jump; the five boxing wizards jump quickly"},
    {9, 3, kAttrValue, "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQ"},
    {10, 0, kAttrText, "a"},
    {},
    {3, 1, kAttrText, "Next page"},
    {},
};
constexpr auto kRepeating = Pack<PackedSize(kRepeatingTexts)>(kRepeatingTexts);
// Rows 4, 5, 6, 7 and 9 have 73 characters each, 365 in all, so the limit holds only if repeats
// are really copied. Rows 4 and 9 are equal and lie at least 4 * 73 = 292 characters apart, past
// the 256.
static_assert(sizeof kRepeating < 340, "the texts are squeezed");

TEST_F(PageFrameTest, SqueezedTextsComeOutAsWritten) {
  KitClearWindow();
  PutTexts(kRepeating, 0);
  for (const PageText& t : kRepeatingTexts) {
    // The list holds two pages; the first empty entry, with row 0, ends the one that was drawn.
    if (t.row == 0) break;
    int n = static_cast<int>(strlen(t.text));
    EXPECT_EQ(t.text, CellText(t.row, t.col, n)) << int{t.row};
    EXPECT_TRUE(AllAttr(t.row, t.col, n, MapAttr(t.code))) << int{t.row};
  }
  EXPECT_EQ(' ', GetCell(10, 1));
  // The second page's texts alone.
  KitClearWindow();
  PutTexts(kRepeating, 1);
  EXPECT_EQ("Next page", CellText(3, 1, 9));
  EXPECT_EQ(' ', GetCell(4, 1));
}

TEST_F(PageFrameTest, DirectoryBoxAndField) {
  KitClearWindow();
  DrawDirectoryBox("DIRECTORY BOX");
  EXPECT_EQ("\xDA" "DIRECTORY BOX" "\xC4", CellText(15, 10, 15));
  EXPECT_EQ('\xBF', GetCell(15, 69));
  EXPECT_EQ('\xD9', GetCell(19, 69));
  // A value longer than the 56 cells is cut; the box's inside stays.
  std::string longer(60, 'X');
  ShowDirectoryField(Str(longer.c_str()));
  EXPECT_EQ(std::string(56, 'X'), DirectoryField());
  // The field takes columns 12 to 67, so column 68 is the blank cell between it and the border at
  // 69.
  EXPECT_EQ(' ', GetCell(17, 68));
  EXPECT_TRUE(AllAttr(17, 12, 56, 14));
  ShowDirectoryField(Str("C:\\KV"));
  EXPECT_EQ("C:\\KV" + std::string(51, ' '), DirectoryField());
}

TEST_F(PageFrameTest, Normalisation) {
  struct Case {
    const char* text;
    const char* dir;
  } cases[] = {
      {"c:\\kv\\ ", "C:\\KV"},     {"C:\\KV_", "C:\\KV"},       {"C:\\DL\\\\", "C:\\DL\\"},
      {"C:\\", "C:"},              {"\\", ""},                  {"", ""},
      {"a b_ _ __  ", "A B"},      {"x\\_ ", "X"},              {"d:\\\xE1x", "D:\\\xE1X"},
      {"c:\\kv\\ _\\", "C:\\KV\\ _"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.dir, AsString(NormalisedDir(Str(c.text)))) << c.text;
}

TEST_F(PageFrameTest, MessageLineIsPaddedOrCutAt72) {
  KitClearWindow();
  DrawPageFrame();
  ShowMessageLine(Str("ERROR: short"));
  EXPECT_EQ("ERROR: short" + std::string(60, ' '), MessageLine());
  EXPECT_TRUE(AllAttr(21, 5, 72, 14));
  EXPECT_EQ(' ', GetCell(21, 4));
  EXPECT_EQ(' ', GetCell(21, 77));
  std::string longer(100, 'L');
  ShowMessageLine(Str(longer.c_str()));
  EXPECT_EQ(std::string(72, 'L'), MessageLine());
  EXPECT_EQ(' ', GetCell(21, 77));
  EXPECT_EQ('\xB3', GetCell(21, 79));
  ShowMessageLine(Str(""));
  EXPECT_EQ(std::string(72, ' '), MessageLine());
  EXPECT_TRUE(AllAttr(21, 5, 72, 14));
}

TEST_F(PageFrameTest, EditedFieldComesBackNormalised) {
  KitClearWindow();
  ShowDirectoryField(Str("OLD\\PLACE"));
  pc.PushText("c:\\kv\\ ");
  pc.PushKey(kEnter);
  // The editor works on what the field shows, not on the string passed in: "stale" must leave no
  // trace in the result.
  PStr dir = Str("stale");
  uint8_t key = 0;
  ASSERT_EQ(VirtualPc::kReturned, pc.Run([&] { key = EditDirectoryField(&dir); }));
  // The typing covered "OLD\PLA"; "CE" stayed behind it.
  EXPECT_EQ(kKeyEnter, key);
  EXPECT_EQ("C:\\KV\\ CE", AsString(dir));
  EXPECT_EQ("C:\\KV\\ CE" + std::string(47, ' '), DirectoryField());
  EXPECT_TRUE(AllAttr(17, 12, 56, 14));
}

}  // namespace
}  // namespace kv
