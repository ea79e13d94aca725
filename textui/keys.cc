/*
 * Turns the next keystroke into a one-byte code, showing the pending screen first.
 */
#include "textui/keys.h"

#include "platform/platform.h"
#include "textui/screen_kit.h"

namespace kv {

uint8_t ReadKeyCode() {
  KitFlush();
  return KeyCode(os.keyboard->ReadKey());
}

void DiscardWaitingKeys() {
  while (KitKeyWaiting()) ReadKeyCode();
}

}  // namespace kv
