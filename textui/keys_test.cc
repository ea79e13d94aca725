/*
 * Feeds key words to a virtual PC and checks the codes read back, the screen update before a read,
 * and the draining of waiting keys. A read with no key left ends the run with kKeyboardEmpty.
 */
#include "textui/keys.h"

#include <gtest/gtest.h>

#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

TEST(Keys, CharactersAndExtendedKeysFoldIntoOneByte) {
  struct Case {
    uint16_t word;
    uint8_t code;
  } cases[] = {
      {KeyWord(kScanA, 'a'), 'a'},
      {KeyWord(kScanEscape, kKeyEscape), kKeyEscape},
      {KeyWord(kScanC, 3), 3},  // Ctrl+C is only a code
      {KeyWord(kScanF10), kKeyF10},
      {KeyWord(kScanF1), kKeyF1},
      {KeyWord(kScanHome), kKeyHome},
      {KeyWord(kScanDelete), kKeyDelete},
      {KeyWord(kScanF11), 0},  // scan codes of 128 and more
      {0xE000, 0},
      {0x00C7, kKeyHome},  // typed with Alt and the keypad: a character of Home's code
      {0x00E1, 0xE1},
  };
  VirtualPc pc;
  KitInit();
  for (const Case& c : cases) pc.PushKey(c.word);
  for (const Case& c : cases) {
    // Set to 1, a code no case expects, so that a result of 0 is seen to be written.
    uint8_t code = 1;
    EXPECT_EQ(VirtualPc::kReturned, pc.Run([&] { code = ReadKeyCode(); }));
    EXPECT_EQ(c.code, code) << std::hex << c.word;
  }
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, pc.Run([] { ReadKeyCode(); }));
}

TEST(Keys, ReadingShowsThePageFirst) {
  VirtualPc pc;
  KitInit();
  KitClearWindow();
  pc.PushText("x");
  pc.Run([] { ReadKeyCode(); });
  // The single update comes from the flush inside ReadKeyCode; clearing the window only changes
  // the buffer.
  EXPECT_EQ(1, pc.updates());
}

TEST(Keys, DiscardEmptiesTheKeyboardWithoutWaiting) {
  VirtualPc pc;
  KitInit();
  pc.PushText("ab");
  pc.PushExtended(kScanF10);
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([] { DiscardWaitingKeys(); }));
  EXPECT_EQ(0u, pc.keys_left());
  // With nothing waiting the loop makes no read, so the run returns instead of ending as
  // kKeyboardEmpty.
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([] { DiscardWaitingKeys(); }));
}

}  // namespace
}  // namespace kv
