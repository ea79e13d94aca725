/*
 * Keeps the text screen in memory and hands it to the display on KitFlush. Console output passes
 * character by character through ConsoleChar, which obeys the window and moves the cursor; direct
 * writes go through WriteCells, which knows neither. KitInit has to run first, since the zeroed
 * state is a window of a single cell. Until KitClearWindow turns page mode on, console text also
 * leaves as plain lines and KitFlush shows nothing.
 */
#include "textui/screen_kit.h"

#include <string.h>

#include "textui/strings.h"

namespace kv {

uint8_t TextBuffer[kScreenBytes];
uint8_t KitTextAttr;

namespace {

enum { kCells = kScreenRows * kScreenCols, kRowBytes = kScreenCols * 2 };

// The current window and the cursor, 0-based on the whole screen.
int win_left, win_top, win_right, win_bottom;
int cursor_row, cursor_col;
// Until the first page is cleared, console text also goes out as plain lines.
bool page_mode;

// Does no range check; the window and cursor setters refuse positions off the screen.
uint8_t* Cell(int row, int col) { return TextBuffer + row * kRowBytes + col * 2; }

void BlankRow(int row) {
  for (int col = win_left; col <= win_right; ++col) {
    Cell(row, col)[0] = ' ';
    Cell(row, col)[1] = KitTextAttr;
  }
}

// Rows below `row` move up one inside the window; a blank row comes in.
void RemoveRow(int row) {
  int bytes = (win_right - win_left + 1) * 2;
  // Going downwards copies each row before it is overwritten. Columns outside the window are not
  // touched.
  for (int r = row; r < win_bottom; ++r) memmove(Cell(r, win_left), Cell(r + 1, win_left), bytes);
  BlankRow(win_bottom);
}

// The column is kept. On the bottom row the cursor stays and the window's top row is lost instead.
void NewLine() {
  if (cursor_row < win_bottom) {
    ++cursor_row;
  } else {
    RemoveRow(win_top);
  }
}

void ConsoleChar(char ch) {
  switch (ch) {
    case 7: os.display->Beep(); return;
    case '\r': cursor_col = win_left; return;
    case '\n': NewLine(); return;
  }
  Cell(cursor_row, cursor_col)[0] = static_cast<uint8_t>(ch);
  Cell(cursor_row, cursor_col)[1] = KitTextAttr;
  // The wrap happens as soon as the last column is filled, not at the next character. A text
  // exactly as wide as the window, followed by CR LF, therefore leaves an empty line, and filling
  // the bottom right cell scrolls.
  if (++cursor_col > win_right) {
    cursor_col = win_left;
    NewLine();
  }
}

// Treats the screen as one run of cells: text passing the right edge goes on in the next row, and
// text passing the last cell is dropped. The starting cell must not be negative.
void WriteCells(const char* text, int count, int row, int col, uint8_t attr) {
  int cell = row * kScreenCols + col;
  for (int i = 0; i < count && cell + i < kCells; ++i) {
    TextBuffer[(cell + i) * 2] = static_cast<uint8_t>(text[i]);
    TextBuffer[(cell + i) * 2 + 1] = attr;
  }
}

bool OnScreen(int x, int y) { return x >= 1 && x <= kScreenCols && y >= 1 && y <= kScreenRows; }

}  // namespace

void ResetScreenKit() {
  memset(TextBuffer, 0, sizeof TextBuffer);
  KitTextAttr = 0;
  win_left = win_top = win_right = win_bottom = 0;
  cursor_row = cursor_col = 0;
  page_mode = false;
}

// Ctrl+Break needs no taking over here: the keyboard arrives raw, without
// signals, so it cannot stop the run.
void KitInit() {
  for (int i = 0; i < kCells; ++i) {
    TextBuffer[i * 2] = ' ';
    TextBuffer[i * 2 + 1] = 7;
  }
  win_left = win_top = 0;
  win_right = kScreenCols - 1;
  win_bottom = kScreenRows - 1;
  cursor_row = cursor_col = 0;
  page_mode = false;
  // Takes over the attribute found on the screen without its blink bit, which gives 7 here.
  KitTextAttr = Cell(0, 0)[1] & 0x7F;
}

void KitConsole(const char* text, int count) {
  if (!page_mode) os.display->LineText(text, count);
  for (int i = 0; i < count; ++i) ConsoleChar(text[i]);
}

void KitWrite(const PStr& text) { KitConsole(text.s, text.len); }

void KitWriteLn(const PStr& text) {
  KitWrite(text);
  KitConsole("\r\n", 2);
}

void KitWriteLn(const char* text) { KitWriteLn(Str(text)); }

void KitClearWindow() {
  for (int row = win_top; row <= win_bottom; ++row) BlankRow(row);
  cursor_row = win_top;
  cursor_col = win_left;
  page_mode = true;
}

// A refused window leaves the old one and the cursor as they were. An accepted one moves the
// cursor to its top left cell but clears nothing.
void KitSetWindow(int x1, int y1, int x2, int y2) {
  if (x1 > x2 || y1 > y2 || !OnScreen(x1, y1) || !OnScreen(x2, y2)) return;
  win_left = x1 - 1;
  win_top = y1 - 1;
  win_right = x2 - 1;
  win_bottom = y2 - 1;
  cursor_row = win_top;
  cursor_col = win_left;
}

// A position outside the window is ignored as a whole, not moved to the nearest edge.
void KitGotoXY(int x, int y) {
  int col = win_left + x - 1, row = win_top + y - 1;
  if (x < 1 || y < 1 || col > win_right || row > win_bottom) return;
  cursor_row = row;
  cursor_col = col;
}

void KitGotoScreenXY(int x, int y) {
  if (!OnScreen(x, y)) return;  // the buffer ends there
  cursor_row = y - 1;
  cursor_col = x - 1;
}

void KitDeleteLine() { RemoveRow(cursor_row); }

// A monochrome adapter underlines blue and shows other colours as it can:
// the colour becomes what it shows (the title page's words).
void KitSetTextColor(uint8_t colour) {
  // Colours from 16 up mean blinking: 17 over 70h gives 70h + 80h + 1 = F1h. A colour below 16
  // ends an earlier blink.
  uint8_t blink = colour >= 16 ? 0x80 : 0;
  KitTextAttr = KitMapColor(static_cast<uint8_t>((KitTextAttr & 0x70) | blink | (colour & 0x0F)));
}

bool KitKeyWaiting() { return os.keyboard->KeyWaiting(); }

void KitStuffKeys(const PStr& keys) {
  PStr first = keys;
  if (first.len > 16) first.len = 16;
  os.keyboard->StuffKeys(first);
}

void KitFrameWindow(int x1, int y1, int x2, int y2, uint8_t frame_attr,
                    uint8_t header_attr, const PStr& header) {
  int inner = x2 - x1 - 1;
  KitWriteAt(FrameLine('\xD5', '\xCD', '\xB8', inner), y1, x1, frame_attr);
  for (int y = y1 + 1; y < y2; ++y) {
    KitWriteAt(Str("\xB3"), y, x1, frame_attr);
    KitWriteAt(Str("\xB3"), y, x2, frame_attr);
  }
  KitWriteAt(FrameLine('\xD4', '\xCD', '\xBE', inner), y2, x1, frame_attr);
  // A header longer than the inside is cut to fit. When the spare cells are odd in number, the
  // extra one falls to the right.
  PStr title = PadTo(header, header.len < inner ? header.len : inner);
  KitWriteAt(title, y1, x1 + 1 + (inner - title.len) / 2, header_attr);
}

// A monochrome adapter shows only normal, bright and reverse video.
uint8_t KitMapColor(uint8_t attr) {
  if (KitAdapterType() != 0) return attr;
  uint8_t blink = attr & 0x80;
  // Reverse video needs a background without the bright bit; with both present bright wins, so 1Fh
  // becomes 0Fh.
  if ((attr & 0x70) && !(attr & 0x08)) return blink | 0x70;
  return blink | ((attr & 0x08) ? 0x0F : 0x07);
}

void KitSetBorder(uint8_t attr) { os.display->SetBorder(attr); }

uint8_t KitAdapterType() { return os.display->AdapterType(); }

void KitWriteAt(const PStr& text, int y, int x, uint8_t attr) {
  WriteCells(text.s, text.len, y - 1, x - 1, attr);
}

// Characters 1 to 3 are switches and take no cell, hence the separate count in `cell`. Switching
// on saves the attribute in force and takes the table's; switching off restores the saved one,
// whatever other switches have done since.
void KitWriteToggled(const PStr& text, int y, int x, const uint8_t table[4]) {
  uint8_t attr = table[0], before[4] = {};
  bool on[4] = {};
  int cell = 0;
  for (int i = 0; i < text.len; ++i) {
    uint8_t ch = static_cast<uint8_t>(text.s[i]);
    if (ch >= 1 && ch <= 3) {
      on[ch] = !on[ch];
      if (on[ch]) before[ch] = attr;
      attr = on[ch] ? table[ch] : before[ch];
      continue;
    }
    WriteCells(text.s + i, 1, y - 1, x - 1 + cell++, attr);
  }
}

void KitFlush() {
  if (page_mode) os.display->Update({TextBuffer, uint8_t(cursor_row), uint8_t(cursor_col)});
}

void KitExit(int code) {
  KitFlush();
  os.process->Exit(code);
  __builtin_unreachable();  // the attribute does not survive the virtual call
}

int KitCursorRow() { return cursor_row; }
int KitCursorCol() { return cursor_col; }

}  // namespace kv
