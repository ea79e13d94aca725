/*
 * Draws the gauge on a virtual PC and reads characters and attributes back from the text buffer.
 * Filling changes attributes only, so progress is measured by counting cells of attribute 112 from
 * the bar's left end, and the cells around the bar are checked for spills.
 */
#include "textui/gauge.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

class Gauge : public ::testing::Test {
 protected:
  void SetUp() override {
    KitInit();
    InitDisplay();
    // Page mode starts here; without it the flush in FillGauge would not reach the display.
    KitClearWindow();
    // Redrawing gives the whole bar its unfilled attribute again, which lets a test call SetUp
    // between cases.
    DrawGauge("INSTALLATION PROGRESS");
  }
  // Filled cells of the bar, counted from its left end.
  int Filled() {
    int count = 0;
    while (count < 57 && GetAttr(15, 12 + count) == 112) ++count;
    return count;
  }
  VirtualPc pc;
};

TEST_F(Gauge, DrawsScaleBarAndLabel) {
  EXPECT_EQ("0%           25%           50%           75%         100%", CellText(14, 12, 57));
  EXPECT_TRUE(AllAttr(14, 12, 57, 3));
  std::string bar = CellText(15, 12, 57);
  for (int i = 0; i < 57; ++i) EXPECT_EQ(i % 14 == 0 ? '\xFE' : '\xF9', bar[i]) << i;
  EXPECT_TRUE(AllAttr(15, 12, 57, 14));
  // The label overwrites the top border from the cell after the corner, and the line resumes right
  // behind it.
  EXPECT_EQ("\xDAINSTALLATION PROGRESS\xC4", CellText(12, 10, 23));
  EXPECT_TRUE(AllAttr(12, 11, 21, 3));
  EXPECT_EQ(std::string(59, ' '), CellText(13, 11, 59));
  EXPECT_EQ(std::string(59, ' '), CellText(16, 11, 59));
}

TEST_F(Gauge, ClearsTextAlreadyInsideItsBox) {
  for (int row = 12; row <= 17; ++row) PutStr(std::string(61, 'X').c_str(), row, 10, kAttrValue);
  DrawGauge("INTEGRITY TEST");
  EXPECT_EQ("\xDAINTEGRITY TEST" + std::string(45, '\xC4') + "\xBF", CellText(12, 10, 61));
  EXPECT_EQ("\xB3" + std::string(59, ' ') + "\xB3", CellText(13, 10, 61));
  EXPECT_EQ("\xB3 ", CellText(15, 10, 2));
  EXPECT_EQ(" \xB3", CellText(15, 69, 2));
  EXPECT_EQ("\xC0" + std::string(59, '\xC4') + "\xD9", CellText(17, 10, 61));
}

// Division drops the fraction: 17 * 57 / 1000 is 969 / 1000, no cell, while 18 gives 1026 / 1000,
// one cell. One step short of the largest total still shows 56.
TEST_F(Gauge, FillsTheTruncatedShareOf57Cells) {
  struct Case {
    int32_t done, total;
    int filled;
  } cases[] = {
      {0, 1000, 0}, {17, 1000, 0}, {18, 1000, 1}, {500, 1000, 28}, {1941202, 1941202, 57},
      // Beyond 37675151 the product no longer fits in 32 bits.
      {37675152, 37675152, 57}, {20000000, 40000000, 28}, {40000000, 40000000, 57},
      {2147483647, 2147483647, 57}, {37675, 2147483647, 0}, {2147483646, 2147483647, 56},
  };
  for (const Case& c : cases) {
    SetUp();
    FillGauge(c.done, c.total);
    EXPECT_EQ(c.filled, Filled()) << c.done << "/" << c.total;
    EXPECT_TRUE(AllAttr(15, 12 + c.filled, 57 - c.filled, 14)) << c.done;
    EXPECT_EQ(3, GetAttr(15, 69)) << c.done << "/" << c.total;
    EXPECT_EQ(3, GetAttr(15, 11));
    EXPECT_TRUE(AllAttr(16, 11, 59, 3)) << c.done << "/" << c.total;  // nothing spills below
  }
}

TEST_F(Gauge, NeverEmptiesAndKeepsTheBarsCharacters) {
  std::string bar = CellText(15, 12, 57);
  FillGauge(900, 1000);
  FillGauge(100, 1000);
  // 900 of 1000 fills 51 cells; the later 100 repaints the first 5 and leaves the other 46 filled.
  EXPECT_EQ(51, Filled());
  EXPECT_EQ(bar, CellText(15, 12, 57));
}

TEST_F(Gauge, EveryStepIsShown) {
  int before = pc.updates();
  FillGauge(1, 2);
  FillGauge(2, 2);
  EXPECT_EQ(before + 2, pc.updates());
}

}  // namespace
}  // namespace kv
