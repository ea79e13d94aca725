/*
 * Tests the cell functions against a virtual PC for both display kinds. UseDisplay switches
 * between them by changing the equipment word, after which written cells are read back from the
 * screen and cursor shapes from the virtual PC.
 */
#include "textui/cells.h"

#include <gtest/gtest.h>

#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

enum : uint16_t { kColourEquipment = 0x0020, kMonoEquipment = 0x0030 };

class Cells : public ::testing::Test {
 protected:
  void SetUp() override {
    KitInit();
    InitDisplay();
  }
  // Setting the word alone changes nothing here: MonoDisplay is only worked out again when
  // InitDisplay runs.
  void UseDisplay(uint16_t equipment) {
    pc.SetEquipmentWord(equipment);
    InitDisplay();
  }
  VirtualPc pc;
};

TEST_F(Cells, InitDisplayTakesMonochromeOnlyWhenBothBitsAreSet) {
  struct Case {
    uint16_t word;
    bool mono;
  } cases[] = {{0x0030, true}, {0x4031, true}, {0x0020, false}, {0x0010, false}, {0x0000, false}};
  for (const Case& c : cases) {
    UseDisplay(c.word);
    EXPECT_EQ(c.mono, MonoDisplay) << c.word;
  }
}

TEST_F(Cells, MapAttrOnBothDisplays) {
  struct Case {
    uint8_t code, colour, mono;
  } cases[] = {{7, 7, 7}, {131, 3, 7}, {132, 14, 15}, {212, 112, 112}, {0, 0, 0}, {130, 130, 130}, {255, 255, 255}};
  for (const Case& c : cases) {
    UseDisplay(kColourEquipment);
    EXPECT_EQ(c.colour, MapAttr(c.code)) << int(c.code);
    UseDisplay(kMonoEquipment);
    EXPECT_EQ(c.mono, MapAttr(c.code)) << int(c.code);
  }
}

TEST_F(Cells, PutStrStoresTheMappedAttribute) {
  UseDisplay(kMonoEquipment);
  PutStr("AGREE", 21, 8, kAttrValue);
  EXPECT_EQ("AGREE", CellText(21, 8, 5));
  EXPECT_TRUE(AllAttr(21, 8, 5, 15));
  // The text ends at column 12, so column 13 must keep the attribute it had.
  EXPECT_EQ(7, GetAttr(21, 13));
  UseDisplay(kColourEquipment);
  // Codes are mapped at the time of writing, so the text has to be written again to get the colour
  // attribute.
  PutStr("AGREE", 21, 8, kAttrValue);
  EXPECT_TRUE(AllAttr(21, 8, 5, 14));
}

TEST_F(Cells, PutStrPastTheLastColumnGoesOnInTheNextRow) {
  PutStr("ABCDE", 3, 77, kAttrText);
  EXPECT_EQ("ABC", CellText(3, 77, 3));
  EXPECT_EQ("DE", CellText(4, 0, 2));
  EXPECT_EQ(3, GetAttr(4, 1));
  PutStr("XYZ", 24, 78, kAttrText);  // the screen's end: nothing written beyond it
  EXPECT_EQ("XY", CellText(24, 78, 2));
}

TEST_F(Cells, PutCharAndAnEmptyPutStr) {
  PutChar('\xFE', 10, 40, kAttrEdit);
  EXPECT_EQ('\xFE', GetCell(10, 40));
  EXPECT_EQ(112, GetAttr(10, 40));
  PutStr("", 10, 40, kAttrText);
  EXPECT_EQ('\xFE', GetCell(10, 40));
  EXPECT_EQ(112, GetAttr(10, 40));
}

TEST_F(Cells, FillAttrChangesOnlyAttributes) {
  PutStr("abcdefgh", 15, 10, kAttrValue);
  // Columns 12 to 16 change, while the last letter, in column 17, keeps 14.
  FillAttr(5, 15, 12, kAttrEdit);
  EXPECT_EQ("abcdefgh", CellText(15, 10, 8));
  EXPECT_TRUE(AllAttr(15, 10, 2, 14));
  EXPECT_TRUE(AllAttr(15, 12, 5, 112));
  EXPECT_EQ(14, GetAttr(15, 17));
  FillAttr(0, 15, 10, kAttrEdit);
  EXPECT_EQ(14, GetAttr(15, 10));
}

TEST_F(Cells, CursorShapes) {
  struct Case {
    uint16_t equipment;
    uint8_t shown_start, shown_end, hidden_start, hidden_end;
  } cases[] = {{kColourEquipment, 6, 7, 9, 0}, {kMonoEquipment, 11, 13, 20, 20}};
  for (const Case& c : cases) {
    UseDisplay(c.equipment);
    // Hiding comes first so that ShowCursor has to bring back the visible shape from the hidden
    // one.
    HideCursor();
    EXPECT_EQ(c.hidden_start, pc.cursor_start());
    EXPECT_EQ(c.hidden_end, pc.cursor_end());
    ShowCursor();
    EXPECT_EQ(c.shown_start, pc.cursor_start());
    EXPECT_EQ(c.shown_end, pc.cursor_end());
  }
}

}  // namespace
}  // namespace kv
