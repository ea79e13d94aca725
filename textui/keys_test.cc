#include "textui/keys.h"

#include <gtest/gtest.h>

#include "platform/virtual_pc.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

TEST(Keys, CharactersAndExtendedKeysFoldIntoOneByte) {
  struct Case {
    uint16_t word;
    uint8_t code;
  } cases[] = {
      {0x1E61, 'a'},        {0x011B, 27},  {0x2E03, 3},     // Ctrl+C is only a code
      {0x4400, kKeyF10},    {0x3B00, kKeyF1}, {0x4700, kKeyHome}, {0x5300, kKeyDelete},
      {0x8500, 0},          {0xE000, 0},   // scan codes of 128 and more
      {0x00C7, 199},        {0x00E1, 0xE1},  // typed with Alt and the keypad
  };
  VirtualPc pc;
  KitInit();
  for (const Case& c : cases) pc.PushKey(c.word);
  for (const Case& c : cases) {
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
  EXPECT_EQ(1, pc.updates());
}

TEST(Keys, DiscardEmptiesTheKeyboardWithoutWaiting) {
  VirtualPc pc;
  KitInit();
  pc.PushText("ab");
  pc.PushExtended(68);
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([] { DiscardWaitingKeys(); }));
  EXPECT_EQ(0u, pc.keys_left());
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([] { DiscardWaitingKeys(); }));
}

}  // namespace
}  // namespace kv
