#include "hosts/posix/screen_diff.h"

#include <string.h>

#include "platform/cp437.h"
#include "platform/pc_display.h"

namespace kv {

namespace {

enum { kCells = kScreenRows * kScreenCols, kCellRoom = 128, kFullBlock = 0xDB };

// Without Unicode: the nearest ASCII look of each code beyond ASCII. Codes
// B0h to DAh are the line-drawing letters of the VT100 set instead, shown
// through the terminal's own set where it has one; the half blocks take
// their ASCII look, the full block is a blank in reverse video.
const char kLowLook[] = " oo*****#o#oodd*><|!PS-|^v><L-^v";  // 0 to 31
const char kHighLook[] =                                      // 80h to FFh
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
    "aaaxuuukkuxkjjjk" "mvwtqnttmlvwtqnv" "vwwmmllnnjl#_||~"
    "aBGpSsutFTOd8fen" "=+><()/~o..vn2# ";

bool IsLineDrawing(uint8_t code) { return code >= 0xB0 && code <= 0xDA; }

char AsciiOfLineDrawing(char letter) {
  switch (letter) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a': return '#';
  }
  return '+';
}

// A code as plain ASCII: line drawing as + - |, a full block as #.
char Ascii(uint8_t code) {
  if (code < 32) return kLowLook[code];
  if (code == 127) return '^';
  if (code < 128) return static_cast<char>(code);
  char look = kHighLook[code - 128];
  return IsLineDrawing(code) ? AsciiOfLineDrawing(look) : look;
}

bool Printable(const char* text) {
  for (; *text; ++text) {
    if (*text < 32 || *text > 126) return false;
  }
  return true;
}

char* Num(char* p, int n) {
  if (n >= 10) p = Num(p, n / 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}

// PC colours count blue, green, red from bit 0; ANSI red, green, blue.
int Ansi(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

char* Rgb(char* p, int pc) {
  for (int channel = 4; channel; channel >>= 1) {
    p = Num(p, VgaLevel(pc, channel));
    if (channel > 1) *p++ = ';';
  }
  return p;
}

char* Put(char* p, const char* text) { return PutText(p, text); }

}  // namespace

namespace {

bool Same(const char* a, const char* b) { return a && b && !strcmp(a, b); }

// "screen", and "screen.xterm", "screen-256color" and the like.
bool IsScreen(const char* term) {
  if (!term) return false;
  const char* rest = term;
  for (const char* name = "screen"; *name; ++name, ++rest) {
    if (*rest != *name) return false;
  }
  return *rest == 0 || *rest == '.' || *rest == '-';
}

}  // namespace

TerminalLook::Colours ChooseColours(int colours, bool entry_rgb, const char* term, const char* colorterm) {
  if (colours < 8) return TerminalLook::kMono;
  bool said = Same(colorterm, "truecolor") || Same(colorterm, "24bit");
  if (entry_rgb || (said && !IsScreen(term))) return TerminalLook::kTrueColour;
  return colours >= 16 ? TerminalLook::kAnsi16 : TerminalLook::kAnsi8;
}

char* PutText(char* p, const char* text) {
  if (!text) return p;
  while (*text) *p++ = *text++;
  return p;
}

char* PutCursorAt(char* p, int row, int col) {
  p = Num(Put(p, "\x1b["), row + 1);
  *p++ = ';';
  p = Num(p, col + 1);
  *p++ = 'H';
  return p;
}

void ScreenDiff::SetLook(const TerminalLook* look) {
  look_ = look;
  bool usable = look->acsc && look->smacs && look->rmacs && Printable(look->acsc);
  acsc_ = usable ? look->acsc : nullptr;
}

void ScreenDiff::Invalidate() {
  stale_from_ = 0;
  clear_ = true;
  in_sync_ = false;
  cursor_shown_ = -1;
}

int ScreenDiff::Render(const ScreenState& screen, bool cursor_visible, char* out, int room) {
  char* p = out;
  char* last = out + room - 3 * kCellRoom;  // the cells stop here; the last cell and the cursor follow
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
    p = i == kCells - 1 && look_->last_cell_scrolls ? LastCell(p, screen.cells) : Cell(p, i, cell);
    shown[0] = cell[0];
    shown[1] = cell[1];
  }
  stale_from_ = kCells;
  p = LineDrawing(p, false);
  // A hidden cursor stays where the cells left it: a gauge step is then
  // only the cells it fills.
  if (cursor_visible) p = MoveTo(p, screen.cursor_row, screen.cursor_col);
  if (cursor_shown_ != cursor_visible) {
    p = Put(p, cursor_visible ? look_->show_cursor : look_->hide_cursor);
    cursor_shown_ = cursor_visible;
  }
  in_sync_ = true;
  return static_cast<int>(p - out);
}

int ScreenDiff::Lines(const ScreenState& screen, char* out) const {
  char* p = out;
  for (const uint8_t* row = screen.cells; row < screen.cells + kScreenBytes; row += 2 * kScreenCols) {
    int len = kScreenCols;
    while (len > 0 && (row[2 * len - 2] == ' ' || row[2 * len - 2] == 0)) --len;
    if (len == 0) continue;
    for (int col = 0; col < len; ++col) p = Plain(p, row[2 * col]);
    p = Put(p, "\r\n");
  }
  return static_cast<int>(p - out);
}

char* ScreenDiff::Clear(char* p) {
  p = Put(Put(p, look_->sgr0), look_->clear);
  clear_ = false;
  line_drawing_ = false;
  pen_ = row_ = col_ = -1;
  return p;
}

// Without Unicode a full block is a blank in reverse video.
char* ScreenDiff::Cell(char* p, int index, const uint8_t* cell) {
  bool block = !look_->utf8 && cell[0] == kFullBlock;
  p = Pen(MoveTo(p, index / kScreenCols, index % kScreenCols), cell[1], block);
  p = Glyph(p, block ? ' ' : cell[0]);
  // After the last column the terminal waits to wrap, or has wrapped:
  // column 80 is never a target, so the next cell is always addressed.
  ++col_;
  return p;
}

// The bottom-right cell without scrolling, as curses does it: its character
// goes into the cell before it, and that cell's own character is inserted
// in front, which pushes the first one into the corner.
char* ScreenDiff::LastCell(char* p, const uint8_t* cells) {
  if (!look_->insert_on) return p;
  const int corner = kCells - 1;
  p = Cell(p, corner - 1, cells + 2 * corner);
  p = Put(MoveTo(p, kScreenRows - 1, kScreenCols - 2), look_->insert_on);
  return Put(Cell(p, corner - 1, cells + 2 * (corner - 1)), look_->insert_off);
}

char* ScreenDiff::MoveTo(char* p, int row, int col) {
  if (row == row_ && col == col_) return p;
  if (row == row_ && col_ >= 0 && col > col_) {
    p = Put(p, "\x1b[");
    if (col - col_ > 1) p = Num(p, col - col_);
    *p++ = 'C';
  } else {
    p = PutCursorAt(p, row, col);
  }
  row_ = row;
  col_ = col;
  return p;
}

// Blink is not shown: the background keeps its three bits. Reverse video
// swaps the colours once more. Only what differs from the pen before goes
// out; after sgr0 that is everything but bold and reverse video.
char* ScreenDiff::Pen(char* p, uint8_t attr, bool reverse) {
  int fg = attr & 15, bg = (attr >> 4) & 7;
  bool mono = look_->colours == TerminalLook::kMono;
  int key = mono ? (fg & 8) | ((bg != 0) != reverse) : (attr & 0x7F) | (reverse ? 0x80 : 0);
  if (key == pen_) return p;
  int was = pen_ < 0 ? 0x100 : pen_;  // no colour, no bold, no reverse video
  pen_ = key;
  p = Put(p, "\x1b[");
  if (mono) {
    *p++ = '0';
    if (fg & 8) p = Put(p, ";1");
    if (key & 1) p = Put(p, ";7");
    *p++ = 'm';
    return p;
  }
  char* first = p;
  auto next = [&]() -> char* { return p == first ? p : (*p++ = ';', p); };
  int old_fg = was & 15, old_bg = (was >> 4) & 7, colourless = was >> 8;
  if (look_->colours == TerminalLook::kAnsi8) {
    if ((fg & 8) != (was & 8)) p = Put(next(), fg & 8 ? "1" : "22");
    fg &= 7;
    old_fg &= 7;
  }
  if (fg != old_fg || colourless) {
    next();
    p = look_->colours == TerminalLook::kTrueColour ? Rgb(Put(p, "38;2;"), fg)
                                                    : Num(p, (fg & 8 ? 90 : 30) + Ansi(fg & 7));
  }
  if (bg != old_bg || colourless) {
    next();
    p = look_->colours == TerminalLook::kTrueColour ? Rgb(Put(p, "48;2;"), bg) : Num(p, 40 + Ansi(bg));
  }
  if (reverse != bool(was & 0x80)) p = Put(next(), reverse ? "7" : "27");
  *p++ = 'm';
  return p;
}

char* ScreenDiff::Glyph(char* p, uint8_t code) {
  if (!look_->utf8 && acsc_ && IsLineDrawing(code)) {
    char letter = kHighLook[code - 128];
    for (const char* a = acsc_; a[0] && a[1]; a += 2) {
      if (a[0] != letter) continue;
      p = LineDrawing(p, true);
      *p++ = a[1];
      return p;
    }
  }
  return Plain(LineDrawing(p, false), code);
}

// A code as it shows without the line-drawing set.
char* ScreenDiff::Plain(char* p, uint8_t code) const {
  if (look_->utf8) return p + EncodeUtf8(code ? Cp437ToUnicode(code) : ' ', p);
  *p++ = Ascii(code);
  return p;
}

char* ScreenDiff::LineDrawing(char* p, bool on) {
  if (on == line_drawing_) return p;
  line_drawing_ = on;
  return Put(p, on ? look_->smacs : look_->rmacs);
}

}  // namespace kv
