#include "platform/screen_diff.h"

#include <string.h>

#include "platform/cp437.h"

namespace kv {

namespace {

enum { kCells = kScreenRows * kScreenCols, kCellRoom = 128 };

// Without Unicode: the nearest ASCII look of each code beyond ASCII. Codes
// B0h to DFh are the line-drawing letters of the VT100 set instead, shown
// through the terminal's own set where it has one.
const char kLowLook[] = " oo*****#o#oodd*><|!PS-|^v><L-^v";  // 0 to 31
const char kHighLook[] =                                      // 80h to FFh
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
    "aaaxuuukkuxkjjjk" "mvwtqnttmlvwtqnv" "vwwmmllnnjl00000"
    "aBGpSsutFTOd8fen" "=+><()/~o..vn2# ";

bool IsLineDrawing(uint8_t code) { return code >= 0xB0 && code <= 0xDF; }

char AsciiOfLineDrawing(char letter) {
  switch (letter) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a':
    case '0': return '#';
  }
  return '+';
}

char* Put(char* p, const char* text) {
  if (!text) return p;
  while (*text) *p++ = *text++;
  return p;
}

char* Num(char* p, int n) {
  if (n >= 10) p = Num(p, n / 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}

// PC colours count blue, green, red from bit 0; ANSI red, green, blue.
int Ansi(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

// The VGA palette: 0AAh for a colour bit, 55h more when bright, brown's
// green at 55h.
char* Rgb(char* p, int pc) {
  for (int bit = 4; bit; bit >>= 1) {
    int level = (pc & bit ? 0xAA : 0) + (pc & 8 ? 0x55 : 0);
    if (pc == 6 && bit == 2) level = 0x55;
    p = Num(p, level);
    if (bit > 1) *p++ = ';';
  }
  return p;
}

}  // namespace

void ScreenDiff::Invalidate() {
  stale_from_ = 0;
  clear_ = true;
  in_sync_ = false;
  cursor_shown_ = -1;
}

int ScreenDiff::Render(const ScreenState& screen, bool cursor_visible, char* out, int room) {
  char* p = out;
  char* last = out + room - 2 * kCellRoom;  // the cells stop here; the cursor follows
  if (clear_) p = Clear(p);
  in_sync_ = false;
  for (int i = 0; i < kCells; ++i) {
    const uint8_t* cell = screen.cells + 2 * i;
    uint8_t* shown = shown_ + 2 * i;
    if (i < stale_from_ && cell[0] == shown[0] && cell[1] == shown[1]) continue;
    if (p > last) {
      if (i > stale_from_) stale_from_ = i;
      return static_cast<int>(LineDrawing(p, false) - out);
    }
    p = Glyph(Pen(MoveTo(p, i / kScreenCols, i % kScreenCols), cell[1]), cell[0]);
    shown[0] = cell[0];
    shown[1] = cell[1];
    // After the last column the terminal waits to wrap; column 80 is never
    // a target, so the next cell is always addressed.
    ++col_;
  }
  stale_from_ = kCells;
  p = MoveTo(LineDrawing(p, false), screen.cursor_row, screen.cursor_col);
  if (cursor_shown_ != cursor_visible) {
    p = Put(p, cursor_visible ? look_->show_cursor : look_->hide_cursor);
    cursor_shown_ = cursor_visible;
  }
  in_sync_ = true;
  return static_cast<int>(p - out);
}

char* ScreenDiff::Clear(char* p) {
  p = Put(Put(p, look_->sgr0), look_->clear);
  clear_ = false;
  line_drawing_ = false;
  pen_ = row_ = col_ = -1;
  return p;
}

char* ScreenDiff::MoveTo(char* p, int row, int col) {
  if (row == row_ && col == col_) return p;
  p = Put(p, "\x1b[");
  if (row == row_ && col_ >= 0 && col > col_) {
    if (col - col_ > 1) p = Num(p, col - col_);
    *p++ = 'C';
  } else {
    p = Num(p, row + 1);
    *p++ = ';';
    p = Num(p, col + 1);
    *p++ = 'H';
  }
  row_ = row;
  col_ = col;
  return p;
}

// Blink is not shown: the background keeps its three bits.
char* ScreenDiff::Pen(char* p, uint8_t attr) {
  int fg = attr & 15, bg = (attr >> 4) & 7;
  bool mono = look_->colours == TerminalLook::kMono;
  int key = mono ? (fg & 8) | (bg != 0) : attr & 0x7F;
  if (key == pen_) return p;
  pen_ = key;
  p = Put(p, "\x1b[");
  switch (look_->colours) {
    case TerminalLook::kMono:
      *p++ = '0';
      if (fg & 8) p = Put(p, ";1");
      if (bg) p = Put(p, ";7");
      break;
    case TerminalLook::kTrueColour:
      p = Rgb(Put(Rgb(Put(p, "38;2;"), fg), ";48;2;"), bg);
      break;
    case TerminalLook::kAnsi8:
      p = Put(p, fg & 8 ? "1;" : "22;");
      fg &= 7;
      [[fallthrough]];
    case TerminalLook::kAnsi16:
      p = Num(p, (fg & 8 ? 90 : 30) + Ansi(fg & 7));
      *p++ = ';';
      p = Num(p, 40 + Ansi(bg));
      break;
  }
  *p++ = 'm';
  return p;
}

char* ScreenDiff::Glyph(char* p, uint8_t code) {
  if (look_->utf8) return p + EncodeUtf8(code ? kCp437ToUnicode[code] : ' ', p);
  char ch = static_cast<char>(code);
  if (code < 32) ch = kLowLook[code];
  if (code == 127) ch = '^';
  if (code >= 128) ch = kHighLook[code - 128];
  if (IsLineDrawing(code)) {
    const char* pair = nullptr;
    for (const char* a = look_->smacs && look_->rmacs ? look_->acsc : nullptr; a && a[0] && a[1]; a += 2) {
      if (a[0] == ch) pair = a;
    }
    if (pair) {
      p = LineDrawing(p, true);
      *p++ = pair[1];
      return p;
    }
    ch = AsciiOfLineDrawing(ch);
  }
  p = LineDrawing(p, false);
  *p++ = ch;
  return p;
}

char* ScreenDiff::LineDrawing(char* p, bool on) {
  if (on == line_drawing_) return p;
  line_drawing_ = on;
  return Put(p, on ? look_->smacs : look_->rmacs);
}

}  // namespace kv
