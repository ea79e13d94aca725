// The PC's own screen and keyboard: the text buffer written directly, the
// cursor and border through interrupt 10h, keys through interrupt 16h, and
// the BIOS keyboard buffer for the keys left to DOS.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace kv {

class DosScreen : public ScreenServices {
 public:
  // Takes the screen as DOS leaves it: its mode, rows and font, and the
  // cursor shape, all given back at the end. The pages are shown in an
  // 80 x 25 text mode, set at the first page when DOS shows another.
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
  // The display mode as the installer found it.
  struct Mode {
    uint8_t mode, columns, rows, points;
  };

  uint16_t TextSegment();
  void TakePageMode();
  void GiveBackMode();
  void ShowLastPage();
  void Show();  // the last screen written, and its cursor

  Mode found_ = {};
  bool switched_ = false;       // the pages' mode was set
  uint16_t cursor_shape_ = 0;   // as DOS left it
  ScreenState shown_ = {};      // the last screen written, for Resume
};

// The key word that typing `c` puts into the BIOS buffer: its scan code on
// the US keyboard, then the character.
uint16_t KeyWordOf(char c);

}  // namespace kv
