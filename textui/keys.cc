#include "textui/keys.h"

#include "platform/platform.h"
#include "textui/screen_kit.h"

namespace kv {

// The BIOS key word holds the character in its low byte; a character of 0
// marks an extended key, known by its scan code in the high byte.
uint8_t ReadKeyCode() {
  KitFlush();
  uint16_t word = os.keyboard->ReadKey();
  uint8_t ch = word & 0xFF, scan = word >> 8;
  if (ch != 0) return ch;
  return scan < 128 ? scan + 128 : 0;
}

void DiscardWaitingKeys() {
  while (KitKeyWaiting()) ReadKeyCode();
}

}  // namespace kv
