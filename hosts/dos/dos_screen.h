// The PC's own screen and keyboard: the text buffer written directly, the
// cursor and border through interrupt 10h, keys through interrupt 16h, and
// the BIOS keyboard buffer for the keys left to DOS.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace kv {

class DosScreen : public Bios, public Display, public Keyboard {
 public:
  // Takes the screen as DOS leaves it: an 80 x 25 text mode (set when the
  // adapter shows another), the cursor shape to give back at the end.
  void Open();
  // Puts the screen, the BIOS and the keyboard behind `os`.
  void Install();

  uint16_t EquipmentWord() override;
  void SetCursorShape(uint8_t start, uint8_t end) override;
  void LineText(const char* text, int count) override;
  void Update(const ScreenState& screen) override;
  void Beep() override;
  uint8_t AdapterType() override;
  void SetBorder(uint8_t attr) override;
  void Suspend() override;
  void Resume() override;
  void Restore() override;
  bool KeyWaiting() override;
  uint16_t ReadKey() override;
  void StuffKeys(const PStr& keys) override;

 private:
  uint16_t TextSegment();

  uint16_t cursor_shape_ = 0;   // as DOS left it
  ScreenState shown_ = {};      // the last screen written, for Resume
};

// The key word that typing `c` puts into the BIOS buffer: its scan code on
// the US keyboard, then the character.
uint16_t KeyWordOf(char c);

}  // namespace kv
