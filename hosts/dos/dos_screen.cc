#include "hosts/dos/dos_screen.h"

#include "hosts/dos/dos_calls.h"
#include "platform/pc_keys.h"

namespace kv {

namespace {

// The BIOS data area: the video mode, the rows less one and the character
// height (EGA and later), the keyboard buffer's head and tail pointers and
// the buffer itself (16 words; one stays free).
enum : uint32_t {
  kVideoMode = 0x49, kVideoRows = 0x84, kVideoPoints = 0x85,
  kKeyHead = 0x1A, kKeyTail = 0x1C, kKeyFirst = 0x1E, kKeyLimit = 0x3E
};
enum : uint8_t { kModeColour80 = 3, kModeMono80 = 7 };

bool Video(Regs* r) { return Interrupt<0x10>(r); }

void Teletype(char c) {
  Regs r = {static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)), 0, 0, 0, 0, 0};
  Video(&r);
}

void SetMode(uint8_t mode) {
  Regs r = {mode, 0, 0, 0, 0, 0};
  Video(&r);
}

// A text mode of 80 columns, whose buffer holds a page as it stands.
bool IsText80(uint8_t mode) { return mode == 2 || mode == kModeColour80 || mode == kModeMono80; }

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
  Regs mode = {0x0F00, 0, 0, 0, 0, 0};
  Video(&mode);
  found_.mode = static_cast<uint8_t>(mode.ax & 0x7F);
  found_.columns = static_cast<uint8_t>(mode.ax >> 8);
  // A CGA or MDA BIOS keeps no row count: 25.
  uint8_t rows = PeekByte(kBiosData, kVideoRows);
  found_.rows = rows == 0 ? 25 : static_cast<uint8_t>(rows + 1);
  found_.points = PeekByte(kBiosData, kVideoPoints);
  Regs r = {0x0300, 0, 0, 0, 0, 0};
  Video(&r);
  cursor_shape_ = r.cx;
}

// The pages need 80 x 25; another mode is left only for the first page, so
// that a refusal before it follows the prompt in the mode DOS shows.
void DosScreen::TakePageMode() {
  if (switched_ || (IsText80(found_.mode) && found_.columns == 80 && found_.rows == 25)) return;
  SetMode(found_.mode == kModeMono80 ? kModeMono80 : kModeColour80);
  switched_ = true;
}

// The mode as it was found: the scan lines (VGA: 350 or 400) before the
// mode, then the font that gives its rows (8 x 8 for 43 and 50).
void DosScreen::GiveBackMode() {
  if (found_.rows > 25) {
    Regs lines = {static_cast<uint16_t>(found_.rows * found_.points <= 350 ? 0x1201 : 0x1202), 0x30, 0, 0, 0, 0};
    Video(&lines);
  }
  SetMode(found_.mode);
  if (found_.rows > 25) {
    uint16_t font = found_.points == 8 ? 0x1112 : found_.points == 14 ? 0x1111 : 0x1114;
    Regs load = {font, 0, 0, 0, 0, 0};
    Video(&load);
  }
}

// Back in the mode it was found in, the screen shows the last page again: as
// it stood where the rows are 80 columns wide, else its lines of text.
void DosScreen::ShowLastPage() {
  if (IsText80(found_.mode) && found_.columns == 80) {
    Show();
    return;
  }
  for (int row = 0; row < kScreenRows; ++row) {
    const uint8_t* cells = shown_.cells + row * kScreenCols * 2;
    int len = kScreenCols;
    while (len > 0 && cells[(len - 1) * 2] == ' ') --len;
    if (len == 0) continue;
    for (int col = 0; col < len; ++col) Teletype(static_cast<char>(cells[col * 2]));
    Teletype('\r');
    Teletype('\n');
  }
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
  TakePageMode();
  shown_ = screen;
  Show();
}

void DosScreen::Show() {
  CopyToFar(TextSegment(), 0, shown_.cells, kScreenBytes);
  Regs r = {0x0200, 0, 0, static_cast<uint16_t>(shown_.cursor_row << 8 | shown_.cursor_col), 0, 0};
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

// The screen stays, in the mode it was found in; the cursor gets back the
// shape DOS gave it.
void DosScreen::Restore() {
  if (switched_) {
    GiveBackMode();
    switched_ = false;
    ShowLastPage();
  }
  SetCursorShape(static_cast<uint8_t>(cursor_shape_ >> 8), static_cast<uint8_t>(cursor_shape_));
}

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
