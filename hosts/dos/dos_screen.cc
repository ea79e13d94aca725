#include "hosts/dos/dos_screen.h"

#include "hosts/dos/dos_calls.h"
#include "platform/pc_keys.h"

namespace kv {

namespace {

// The BIOS data area: the video mode, the keyboard buffer's head and tail
// pointers and the buffer itself (16 words; one stays free).
enum : uint32_t { kVideoMode = 0x49, kKeyHead = 0x1A, kKeyTail = 0x1C, kKeyFirst = 0x1E, kKeyLimit = 0x3E };
enum : uint8_t { kModeColour80 = 3, kModeMono80 = 7 };

bool Video(Regs* r) { return Interrupt<0x10>(r); }

void Teletype(char c) {
  Regs r = {static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)), 0, 0, 0, 0, 0};
  Video(&r);
}

// The scan codes of the main block's rows, as the keys lie.
const char kRows[] = "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";

}  // namespace

uint16_t KeyWordOf(char c) {
  uint8_t ch = static_cast<uint8_t>(c);
  if (c == '\r') return KeyWord(kScanEnter, ch);
  if (c == ' ') return KeyWord(kScanSpace, ch);
  char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  for (int i = 0; i < static_cast<int>(sizeof kRows) - 1; ++i) {
    if (kRows[i] == lower && lower != 0) return KeyWord(static_cast<uint8_t>(kScan1 + i), ch);
  }
  return KeyWord(0, ch);
}

void DosScreen::Open() {
  uint8_t mode = PeekByte(kBiosData, kVideoMode);
  if (mode != 2 && mode != kModeColour80 && mode != kModeMono80) {
    Regs set = {kModeColour80, 0, 0, 0, 0, 0};
    Video(&set);
  }
  Regs r = {0x0300, 0, 0, 0, 0, 0};
  Video(&r);
  cursor_shape_ = r.cx;
}

void DosScreen::Install() {
  os.bios = this;
  os.display = this;
  os.keyboard = this;
}

uint16_t DosScreen::EquipmentWord() {
  Regs r = {};
  Interrupt<0x11>(&r);
  return r.ax;
}

void DosScreen::SetCursorShape(uint8_t start, uint8_t end) {
  Regs r = {0x0100, 0, static_cast<uint16_t>(start << 8 | end), 0, 0, 0};
  Video(&r);
}

// Before the first page: at the DOS cursor, through the BIOS, so that a
// refusal follows the prompt and nothing reaches standard output.
void DosScreen::LineText(const char* text, int count) {
  for (int i = 0; i < count; ++i) Teletype(text[i]);
}

uint16_t DosScreen::TextSegment() { return (EquipmentWord() & 0x30) == 0x30 ? kMonoText : kColourText; }

void DosScreen::Update(const ScreenState& screen) {
  shown_ = screen;
  CopyToFar(TextSegment(), 0, screen.cells, kScreenBytes);
  Regs r = {0x0200, 0, 0, static_cast<uint16_t>(screen.cursor_row << 8 | screen.cursor_col), 0, 0};
  Video(&r);
}

void DosScreen::Beep() { Teletype(7); }

uint8_t DosScreen::AdapterType() { return PeekByte(kBiosData, kVideoMode) == kModeMono80 ? 0 : 1; }

void DosScreen::SetBorder(uint8_t attr) {
  Regs r = {0x0B00, static_cast<uint16_t>(attr >> 4 & 0x0F), 0, 0, 0, 0};
  Video(&r);
}

// A child shares the screen as it stands.
void DosScreen::Suspend() {}

void DosScreen::Resume() {
  if (shown_.cells) Update(shown_);
}

// The screen stays; the cursor gets back the shape DOS gave it.
void DosScreen::Restore() { SetCursorShape(static_cast<uint8_t>(cursor_shape_ >> 8), static_cast<uint8_t>(cursor_shape_)); }

bool DosScreen::KeyWaiting() {
  bool none;
  uint16_t ax = 0x0100;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
  return !none;
}

uint16_t DosScreen::ReadKey() {
  Regs r = {0x0000, 0, 0, 0, 0, 0};
  Interrupt<0x16>(&r);
  return r.ax;
}

// Behind what is already waiting, as far as the buffer has room.
void DosScreen::StuffKeys(const PStr& keys) {
  for (int i = 0; i < keys.len; ++i) {
    uint16_t tail = PeekWord(kBiosData, kKeyTail);
    uint16_t next = tail + 2 == kKeyLimit ? kKeyFirst : tail + 2;
    if (next == PeekWord(kBiosData, kKeyHead)) return;
    PokeWord(kBiosData, tail, KeyWordOf(keys.s[i]));
    PokeWord(kBiosData, kKeyTail, next);
  }
}

}  // namespace kv
