/*
 * Draws boxes and status lines on a virtual PC and reads the cells back, characters and attributes
 * apart. All but the monochrome test first flood the screen with '#', so a cell that still holds
 * '#' shows where the drawing stopped. The fixture runs KitInit and InitDisplay before each test,
 * because the attributes of boxes depend on the global MonoDisplay.
 */
#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    KitInit();
    InitDisplay();
  }
  // Marks the whole screen so that untouched cells can be told apart.
  void FillScreen(char ch) {
    // 4Fh is not one of the codes MapAttr translates, so it is stored as it stands and differs
    // from the attributes the tests expect of drawn cells.
    for (int row = 0; row < 25; ++row) PutStr(std::string(80, ch).c_str(), row, 0, 0x4F);
  }
  VirtualPc pc;
};

// The inner width leaves out the two border cells: 59 gives a string of 61.
std::string Line(char left, char fill, char right, int inner) {
  return left + std::string(inner, fill) + right;
}

TEST_F(Boxes, GaugeBoxOccupiesRows12To17AndColumns10To70) {
  FillScreen('#');
  // Height and width count the inside only, so the bottom border falls on row 12 + 4 + 1 = 17 and
  // the right one on column 10 + 59 + 1 = 70.
  DrawBox(12, 10, 4, 59);
  EXPECT_EQ(Line('\xDA', '\xC4', '\xBF', 59), CellText(12, 10, 61));
  for (int row = 13; row <= 16; ++row) EXPECT_EQ(Line('\xB3', ' ', '\xB3', 59), CellText(row, 10, 61)) << row;
  EXPECT_EQ(Line('\xC0', '\xC4', '\xD9', 59), CellText(17, 10, 61));
  for (int row = 12; row <= 17; ++row) EXPECT_TRUE(AllAttr(row, 10, 61, 3)) << row;
  EXPECT_EQ("##", CellText(11, 10, 1) + CellText(18, 10, 1));
  EXPECT_EQ("##", CellText(14, 9, 1) + CellText(14, 71, 1));
}

TEST_F(Boxes, HeightZeroPutsTheBordersOnAdjacentRows) {
  FillScreen('#');
  DrawBox(5, 0, 0, 10);
  EXPECT_EQ(Line('\xDA', '\xC4', '\xBF', 10), CellText(5, 0, 12));
  EXPECT_EQ(Line('\xC0', '\xC4', '\xD9', 10), CellText(6, 0, 12));
  EXPECT_EQ(std::string(12, '#'), CellText(7, 0, 12));
  EXPECT_EQ(std::string(12, '#'), CellText(4, 0, 12));
}

TEST_F(Boxes, PageFrameSpansTheFullWidthFromRow2To23) {
  FillScreen('#');
  DrawBox(2, 0, 20, 78);
  EXPECT_EQ(Line('\xDA', '\xC4', '\xBF', 78), CellText(2, 0, 80));
  for (int row = 3; row <= 22; ++row) EXPECT_EQ(Line('\xB3', ' ', '\xB3', 78), CellText(row, 0, 80)) << row;
  EXPECT_EQ(Line('\xC0', '\xC4', '\xD9', 78), CellText(23, 0, 80));
  EXPECT_EQ(std::string(80, '#'), CellText(1, 0, 80));
  EXPECT_EQ(std::string(80, '#'), CellText(24, 0, 80));
}

TEST_F(Boxes, PromptBoxIsFourColumnsWiderThanItsMessage) {
  FillScreen('#');
  std::string message = "Do you wish to continue with the installation anyway?";
  ASSERT_EQ(53u, message.size());
  // The 53 characters plus a blank on each side make an inner width of 55; with the borders the
  // box covers columns 10 to 66, and 67 is the first one left alone.
  DrawPromptBox(Str(message.c_str()), 16, 10);
  EXPECT_EQ(Line('\xDA', '\xC4', '\xBF', 55), CellText(16, 10, 57));
  EXPECT_EQ("\xB3 " + message + " \xB3", CellText(17, 10, 57));
  EXPECT_EQ(Line('\xC0', '\xC4', '\xD9', 55), CellText(18, 10, 57));
  EXPECT_EQ("###", CellText(16, 67, 1) + CellText(17, 67, 1) + CellText(18, 67, 1));
  EXPECT_TRUE(AllAttr(17, 12, 53, 14));
  EXPECT_TRUE(AllAttr(17, 10, 2, 3));
  EXPECT_TRUE(AllAttr(17, 65, 2, 3));
}

TEST_F(Boxes, StatusLineToggledKeyNamesAndBlanksUpToColumn67) {
  FillScreen('#');
  // The literal is split because a hex escape takes in every hex digit that follows, and the A
  // would become part of it.
  ShowStatusLine("\x01" "AGREEMENT: ESC\x01-Cancel");
  EXPECT_EQ("AGREEMENT: ESC-Cancel", CellText(0, 0, 21));
  EXPECT_TRUE(AllAttr(0, 0, 14, 14));
  EXPECT_TRUE(AllAttr(0, 14, 7, 3));
  // The 01h marks take no cell: 23 bytes show as 21 characters, which leaves 68 - 21 = 47 blanks.
  EXPECT_EQ(std::string(47, ' '), CellText(0, 21, 47));
  EXPECT_TRUE(AllAttr(0, 21, 47, 7));
  EXPECT_EQ(std::string(12, '#'), CellText(0, 68, 12));
  EXPECT_TRUE(AllAttr(0, 68, 12, 0x4F));
}

TEST_F(Boxes, StatusLineAttributesAreTheSameOnMonochrome) {
  pc.SetEquipmentWord(0x0030);
  InitDisplay();
  ShowStatusLine("\x01" "F10\x01-Go");
  EXPECT_TRUE(AllAttr(0, 0, 3, 14));
  EXPECT_TRUE(AllAttr(0, 3, 3, 3));
  EXPECT_TRUE(AllAttr(0, 6, 62, 7));
}

TEST_F(Boxes, StatusLineOfFullWidthOrEmpty) {
  FillScreen('#');
  std::string full(68, 'x');
  // Two marks in a row switch the highlight on and off again without using a cell, so 68
  // characters stay visible and no blanks follow.
  ShowStatusLine(Str(("\x01\x01" + full).c_str()));
  EXPECT_EQ(full, CellText(0, 0, 68));
  EXPECT_EQ('#', GetCell(0, 68));
  ShowStatusLine("");
  EXPECT_EQ(std::string(68, ' '), CellText(0, 0, 68));
  EXPECT_TRUE(AllAttr(0, 0, 68, 7));
  EXPECT_EQ('#', GetCell(0, 68));
}

}  // namespace
}  // namespace kv
