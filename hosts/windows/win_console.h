// The Windows console as the PC's display, BIOS and keyboard: the text
// buffer written into the top-left 80 x 25 cells of the console's window,
// keys read as console input events.
//
//   WinConsole console;
//   const char* refusal;
//   if (!console.Open(&refusal)) { /* the refusal on stderr, exit code 200 */ }
//   console.Install();
#pragma once
#include <stdint.h>
#include <windows.h>

#include "platform/platform.h"

namespace kv {

// The console's cells of the text buffer: code page 437 as its Unicode
// glyphs (a character 0 as a blank), the attribute byte as it stands, for
// the console's attribute is the PC's, with the same sixteen colours.
void ToConsoleCells(const uint8_t* cells, CHAR_INFO* out);

class WinConsole : public ScreenServices {
 public:
  // Opens the console's own input and output (standard handles may be
  // redirected). False, with the line for standard error, without one.
  bool Open(const char** refusal);
  // Puts the console behind os.bios, os.display and os.keyboard, takes its
  // input into raw mode and sees that it gets its modes back on every way
  // out.
  void Install();

  uint16_t EquipmentWord() override { return 0x0020; }
  void SetCursorShape(uint8_t start, uint8_t end) override;

  void LineText(const char* text, int count) override;
  void Update(const ScreenState& screen) override;
  void Beep() override;
  uint8_t AdapterType() override { return 2; }
  void SetBorder(uint8_t attr) override {}
  void Suspend() override;
  void Resume() override;
  void Restore() override;

  bool KeyWaiting() override;
  uint16_t ReadKey() override;
  // The command interpreter that started the installer gets no stuffed keys.
  void StuffKeys(const PStr& keys) override {}

  // Takes a Ctrl+C that the console reported as a control event as a key
  // typed.
  void CountCtrlC();

 private:
  void TakeInput();
  void MakeRoom();
  void Paint();
  bool Fits();
  void PlaceCursor(bool visible);
  void WriteLines();

  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
  DWORD saved_mode_ = 0;
  CONSOLE_CURSOR_INFO saved_cursor_ = {25, TRUE};
  COORD origin_ = {0, 0};      // the window's top-left cell in the buffer
  ScreenState screen_ = {};
  bool paging_ = false;        // a page has been shown
  bool suspended_ = false;     // a child program runs, or the run has ended
  bool restored_ = false;      // the run has ended
  bool notice_ = false;        // the window is too small: the notice shows
  bool cursor_visible_ = false;
  int last_code_ = 0;          // the DOS code of the last key read
  int repeats_ = 0;            // further times it repeats
  volatile LONG ctrl_c_ = 0;   // Ctrl+C keys counted and not yet read
  HANDLE ctrl_c_typed_ = nullptr;  // set when one is counted
};

}  // namespace kv
