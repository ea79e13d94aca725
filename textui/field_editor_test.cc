/*
 * Drives EditField on a virtual PC with keys queued beforehand, and judges it by the screen cells,
 * cursor, attributes and beeps. A test draws the starting text, pushes keys and calls Edit, whose
 * result tells whether an end key finished the editing or the keys ran out first. In the latter
 * case the cells still show the field in mid-edit, and the text and key results have not been
 * written yet.
 */
#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"
#include "textui/strings.h"

namespace kv {
namespace {

class FieldEditor : public OnePcTest {
 protected:
  // The loops below also call this before each case. Clearing the window blanks old cells and
  // turns page mode on, so a beep is not sent out as line text as well.
  void SetUp() override {
    OnePcTest::SetUp();
    KitClearWindow();
    DiscardWaitingKeys();  // what an earlier case left
  }
  // The value attribute differs from the edit attribute, so finding the latter afterwards proves
  // that EditField recoloured the field.
  void Draw(const std::string& value, int len) {
    PutStr(PadTo(Str(value.c_str()), len), kRow, kCol, kAttrValue);
  }
  void Push(const Keys& keys) { PushKeys(pc, keys); }
  // Gives kReturned after an end key, kKeyboardEmpty when the editor wants a key and none is left.
  int Edit(int len) {
    return pc.Run([this, len] { EditField(&text, static_cast<uint8_t>(len), kRow, kCol, kAttrValue, &key); });
  }
  // Equals the field's length once the last cell has been overwritten: five characters leave the
  // cursor in column 17, and 17 - 12 = 5.
  int Pos() const { return KitCursorCol() - kCol; }

  // From column 12 the longest field here, 56 cells, ends in column 67, which leaves column 68
  // free for a guard character.
  static constexpr int kRow = 17, kCol = 12;
  PStr text = Str("stale");
  uint8_t key = 0;
};

// Each case stops mid-way, when the keys run out, and looks at the field.
TEST_F(FieldEditor, KeySequencesLeaveTextAndCursor) {
  // Cells are compared over the length of `field` alone, so the 56-cell case checks just its first
  // four.
  struct Case {
    const char* what;
    std::string start;
    int len;
    Keys keys;
    std::string field;
    int pos, beeps;
  } cases[] = {
      {"overwrite to the end", "", 5, {"abcde"}, "abcde", 5, 0},
      {"a sixth character beeps", "", 5, {"abcdef"}, "abcde", 5, 1},
      {"beep past the end in insert mode too", "", 5, {"abcde", kIns, "f"}, "abcde", 5, 1},
      {"backspace past the end", "", 5, {"abcde", kBs}, "abcd ", 4, 0},
      {"backspace in the middle leaves the right side", "ABCDE", 5, {kRight, kRight, kBs}, "A CDE", 1, 0},
      {"backspace on the first cell", "ABC", 5, {kBs}, "ABC  ", 0, 0},
      {"insert into a full last cell is dropped silently", "ABCDE", 5, {kIns, "x"}, "ABCDE", 0, 0},
      {"insert shifts right", "ABC", 5, {kIns, "x"}, "xABC ", 1, 0},
      {"insert drops a last underscore", "ABCD_", 5, {kIns, "x"}, "xABCD", 1, 0},
      {"insert on the last cell stays there", "ABCD", 5, {kEnd, kIns, "x"}, "ABCDx", 4, 0},
      {"backspace on the last cell then left of it", "ABCD", 5, {kEnd, kIns, "x", kBs, kBs}, "ABC  ", 3, 0},
      {"insert pressed twice stays on", "AB", 5, {kIns, kIns, "x"}, "xAB  ", 1, 0},
      {"home then overwrite the whole field", "ABCDE", 5, {kEnd, kHome, "vwxyz"}, "vwxyz", 5, 0},
      {"end after a short path", "C:\\", 56, {kEnd}, "C:\\ ", 3, 0},
      {"end on a blank field", "", 5, {kRight, kRight, kEnd}, "     ", 0, 0},
      {"end on a full field", "ABCDE", 5, {kEnd}, "ABCDE", 4, 0},
      {"end before trailing underscores", "AB__", 5, {kEnd}, "AB__ ", 2, 0},
      {"right stops on the last cell", "", 5, {kRight, kRight, kRight, kRight, kRight, kRight}, "     ", 4, 0},
      {"left stops on the first cell", "AB", 5, {kLeft}, "AB   ", 0, 0},
      {"delete pulls the rest left", "ABCDE", 5, {kRight, kDel}, "ACDE ", 1, 0},
      {"delete past the end does nothing", "", 5, {"abcde", kDel}, "abcde", 5, 0},
      {"delete ends insert mode", "ABC", 5, {kIns, kDel, "x"}, "xC   ", 1, 0},
      {"left ends insert mode", "ABC", 5, {kIns, kRight, kLeft, "x"}, "xBC  ", 1, 0},
      {"end and home keep insert mode", "ABC", 5, {kIns, kEnd, kHome, "x"}, "xABC ", 1, 0},
      {"tab, ctrl+c and F11 are ignored", "AB", 5, {kTab, kCtrlC, kF11, "x"}, "xB   ", 1, 0},
      {"Alt+199 acts as Home", "ABC", 5, {kEnd, 199, "x"}, "xBC  ", 1, 0},
      {"Alt+210 acts as Insert", "ABC", 5, {210, "x"}, "xABC ", 1, 0},
      {"a character above 127 is never stored", "", 5, {0xE1, 0x81, 128, 255}, "     ", 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    int beeps = pc.beeps();
    Draw(c.start, c.len);
    Push(c.keys);
    ASSERT_EQ(VirtualPc::kKeyboardEmpty, Edit(c.len)) << c.what;
    EXPECT_EQ(c.field, CellText(kRow, kCol, static_cast<int>(c.field.size()))) << c.what;
    EXPECT_EQ(c.pos, Pos()) << c.what;
    EXPECT_EQ(kRow, KitCursorRow()) << c.what;
    EXPECT_EQ(c.beeps, pc.beeps() - beeps) << c.what;
    // 112 is how kAttrEdit shows on a colour display; the end code is applied only after an end
    // key.
    EXPECT_TRUE(AllAttr(kRow, kCol, c.len, 112)) << c.what;
  }
}

TEST_F(FieldEditor, EndKeysReturnTheWholeFieldAndTheirCode) {
  struct Case {
    uint16_t word;
    uint8_t code;
  } cases[] = {
      {kEnter, kKeyEnter}, {kCtrlN, kKeyCtrlN}, {kCtrlY, kKeyCtrlY}, {kEsc, kKeyEscape}, {kF1, kKeyF1},
      {kF10, kKeyF10},     {kUp, kKeyUp},       {kPgUp, kKeyPgUp},   {kDown, kKeyDown},  {kPgDn, kKeyPgDn},
  };
  for (const Case& c : cases) {
    SetUp();
    Draw("ab", 5);
    // The x overwrites the a, the end key finishes, and the y must still be waiting.
    Push({"x", c.word, "y"});
    ASSERT_EQ(VirtualPc::kReturned, Edit(5)) << c.word;
    EXPECT_EQ("xb   ", std::string(text.s, text.len)) << c.word;
    EXPECT_EQ(c.code, key);
    EXPECT_EQ(1u, pc.keys_left()) << "editing reads nothing after the end key";
  }
}

TEST_F(FieldEditor, OnReturnTheFieldTakesEndCodeAndTheCursorIsHidden) {
  Draw("C:\\KV", 56);
  // A guard right after the field: filling one cell too many would change its attribute from 3.
  PutStr("*", kRow, kCol + 56, kAttrText);
  Push({kEnd});
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Edit(56));
  EXPECT_EQ(6, pc.cursor_start());  // shown while editing
  EXPECT_EQ(7, pc.cursor_end());
  // The first call left the cursor on position 5, behind the path, so position 0 below comes from
  // the second call.
  Push({kF10});
  ASSERT_EQ(VirtualPc::kReturned, Edit(56));
  EXPECT_EQ(56, text.len);
  EXPECT_TRUE(AllAttr(kRow, kCol, 56, 14));
  EXPECT_EQ(3, GetAttr(kRow, kCol + 56));
  EXPECT_EQ(9, pc.cursor_start());
  EXPECT_EQ(0, pc.cursor_end());
  EXPECT_EQ(0, Pos());  // a new call starts on the first cell; the cursor stays there
}

}  // namespace
}  // namespace kv
