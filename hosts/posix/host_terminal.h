// The controlling terminal as the PC's display, BIOS and keyboard. It is in
// raw mode and keypad-transmit mode from start-up; until the first page it
// takes plain lines, from then on it shows the text buffer at its top-left
// corner.
//
//   HostTerminal term;
//   const char* refusal;
//   if (!term.Open(&refusal)) { /* the refusal on stderr, exit code 200 */ }
//   term.Install();
#pragma once
#include <stdint.h>

#include "hosts/posix/key_decoder.h"
#include "hosts/posix/screen_diff.h"
#include "platform/platform.h"

namespace kv {

// Display first: the methods of the primary base need no thunk that moves
// `this`, and the display has the most of them.
class HostTerminal : public ScreenServices {
 public:
  // Opens /dev/tty and reads the terminal's description and the locale.
  // False, with the one line to write on standard error, when the process
  // has no controlling terminal or the terminal cannot move its cursor.
  bool Open(const char** refusal);
  // Puts the terminal behind os.bios, os.display and os.keyboard, takes it
  // into raw mode and sees that it gets its modes back on every way out.
  void Install();

  uint16_t EquipmentWord() override;
  void SetCursorShape(uint8_t start, uint8_t end) override;

  void LineText(const char* text, int count) override;
  void Update(const ScreenState& screen) override;
  void Beep() override;
  uint8_t AdapterType() override;
  void SetBorder(uint8_t attr) override {}
  void Suspend() override;
  void Resume() override;
  void Restore() override;

  bool KeyWaiting() override;
  uint16_t ReadKey() override;
  // The shell that started the installer gets no stuffed keys.
  void StuffKeys(const PStr& keys) override {}

 private:
  const char* Cap(const char* name, const char* fallback);
  const char* Keep(const char* a, const char* b = "", const char* c = "", const char* d = "");
  void DescribeLook();
  void Repaint();
  void Paint();
  void ShowNotice();
  void PrepareExit();
  void Leave(bool at_exit);
  void Service();
  bool Ready();
  void Drain();

  TerminalLook look_ = {};
  ScreenDiff diff_;
  KeyDecoder keys_;
  ScreenState screen_ = {};
  const char* restore_ = "";  // attributes, cursor shape, visibility and keypad back
  bool mono_ = false;
  bool paging_ = false;       // a page has been shown
  bool suspended_ = false;    // a child program runs, or the run has ended
  bool notice_ = false;       // the terminal is too small: the notice shows
  bool cursor_visible_ = false;
  bool key_ready_ = false;
  uint16_t key_ = 0;
  // Failures in a row: of the key wait, of them not by a signal, and reads
  // refused for now.
  int failed_waits_ = 0;
  int broken_waits_ = 0;
  int refused_reads_ = 0;
  int caps_used_ = 0;
  char caps_[640];
  char out_[65536];  // what goes to the terminal next
};

}  // namespace kv
