// The text buffer on a terminal: what has to be sent to bring the terminal
// from what it shows to a new buffer. Only changed cells go out, colours
// only when they change, cursor moves only where the next cell is not
// already under the cursor, and a hidden cursor is not moved at all. No
// I/O: the caller writes the bytes.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace kv {

// What the terminal can take.
struct TerminalLook {
  enum Colours : uint8_t {
    kMono,        // normal, bold and reverse video
    kAnsi8,       // eight colours, bright ones in bold
    kAnsi16,      // sixteen colours
    kTrueColour,  // the VGA palette in 24-bit colour
  };
  Colours colours;
  bool utf8;                // code page 437 as Unicode; else ASCII and line drawing
  const char* clear;        // home and clear the screen
  const char* sgr0;         // attributes and character set back to normal
  const char* show_cursor;  // visible, underline
  const char* hide_cursor;
  // Line-drawing pairs of the terminal description, or null; used only
  // when every character in them is printable ASCII.
  const char* acsc;
  const char* smacs;  // into and out of the line-drawing set, or null
  const char* rmacs;
  // Writing the bottom-right cell scrolls the screen (automatic margins
  // without the delayed wrap). That cell is then written into the cell
  // before it and pushed over by inserting a character there: insert_on,
  // the character, insert_off. Without insert_on it is left alone.
  bool last_cell_scrolls;
  const char* insert_on;
  const char* insert_off;
};

// The colours to use: `colours` of the terminal's description (fewer than 8
// make a monochrome display), 24-bit colour where the description itself
// says so (`entry_rgb`: RGB, Tc or setrgbf) or where COLORTERM says
// "truecolor" or "24bit" under a TERM that does not contradict it. GNU
// screen passes the variable on from the terminal around it but shows no
// 24-bit colour (it reads 38;2 as faint), so a TERM of its family does.
TerminalLook::Colours ChooseColours(int colours, bool entry_rgb, const char* term, const char* colorterm);

// `text` at `p` without its NUL (nothing for null); the end of the copy.
char* PutText(char* p, const char* text);
// The sequence that puts the cursor at `row` and `col`, counted from 0.
char* PutCursorAt(char* p, int row, int col);

class ScreenDiff {
 public:
  // Render needs at least this much room; strings of the look are at most
  // 31 bytes each, the cursor strings and the clear 63.
  enum { kMinRoom = 512 };

  // Lines needs this much room for the whole screen.
  enum { kLinesRoom = kScreenRows * (kScreenCols * 3 + 2) };

  void SetLook(const TerminalLook* look);
  // What the terminal shows is unknown: the next Render clears it and
  // paints every cell.
  void Invalidate();
  // Writes into `out` the bytes that make the terminal show `screen`, its
  // cursor at the screen's cursor, shown or hidden. Returns the count. When
  // `room` runs out the rest waits for the next call (InSync is false).
  int Render(const ScreenState& screen, bool cursor_visible, char* out, int room);
  bool InSync() const { return in_sync_; }
  // The rows of `screen` that hold text as plain lines, top to bottom, each
  // without its trailing blanks and ended by CR LF: no colours, no cursor
  // moves. For a terminal too small to show the page.
  int Lines(const ScreenState& screen, char* out) const;

 private:
  char* Clear(char* p);
  char* Cell(char* p, int index, const uint8_t* cell);
  char* LastCell(char* p, const uint8_t* cells);
  char* MoveTo(char* p, int row, int col);
  char* Pen(char* p, uint8_t attr, bool reverse);
  char* Glyph(char* p, uint8_t code);
  char* Plain(char* p, uint8_t code) const;
  char* LineDrawing(char* p, bool on);

  const TerminalLook* look_ = nullptr;
  const char* acsc_ = nullptr;  // the look's acsc where it can be used
  uint8_t shown_[kScreenBytes];
  int stale_from_ = 0;  // cells from here on are not known to be shown
  bool clear_ = true;
  bool in_sync_ = false;
  bool line_drawing_ = false;
  int pen_ = -1;             // the look of the terminal's attributes; -1 unknown
  int row_ = -1, col_ = -1;  // the terminal's cursor; -1 unknown
  int cursor_shown_ = -1;
};

}  // namespace kv
