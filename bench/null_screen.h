// A display, BIOS and keyboard that do nothing: the benches run the
// installer's code without a terminal, the gauge drawn into the text buffer
// alone.
#pragma once
#include "platform/platform.h"

namespace kvbench {

class NullScreen : public kv::ScreenServices {
 public:
  uint16_t EquipmentWord() override { return 0; }
  void SetCursorShape(uint8_t, uint8_t) override {}
  void LineText(const char*, int) override {}
  void Update(const kv::ScreenState&) override {}
  void Beep() override {}
  uint8_t AdapterType() override { return 2; }
  void SetBorder(uint8_t) override {}
  void Suspend() override {}
  void Resume() override {}
  void Restore() override {}
  bool KeyWaiting() override { return false; }
  uint16_t ReadKey() override { return 13; }
  void StuffKeys(const kv::PStr&) override {}

  // Behind os.bios, os.display and os.keyboard.
  void Install() {
    kv::os.bios = this;
    kv::os.display = this;
    kv::os.keyboard = this;
  }
};

}  // namespace kvbench
