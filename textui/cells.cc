/*
 * Puts text and attributes on the screen, reads them back and sets the cursor shape. Writing goes
 * through the screen kit, whose positions count from 1, while reading and FillAttr use TextBuffer
 * directly, with two bytes a cell, the character first. MonoDisplay steers both attributes and
 * cursor shapes, so InitDisplay has to run before either is used.
 */
#include "textui/cells.h"

#include "platform/platform.h"
#include "textui/screen_kit.h"

namespace kv {

bool MonoDisplay;

namespace {

enum { kCells = kScreenRows * kScreenCols };

struct CursorShape {
  uint8_t start, end;
};
// Indexed [mono][visible]: the colour shapes first.
const CursorShape kCursorShapes[2][2] = {{{9, 0}, {6, 7}}, {{20, 20}, {11, 13}}};

void SetCursor(bool visible) {
  CursorShape shape = kCursorShapes[MonoDisplay][visible];
  os.bios->SetCursorShape(shape.start, shape.end);
}

int CellIndex(int row, int col) { return row * kScreenCols + col; }

}  // namespace

// Initial video mode 80x25 monochrome: both bits 4 and 5 of the equipment word.
void InitDisplay() { MonoDisplay = (os.bios->EquipmentWord() & 0x30) == 0x30; }

void ResetCells() { MonoDisplay = false; }

uint8_t MapAttr(uint8_t code) {
  switch (code) {
    case kAttrText: return MonoDisplay ? 7 : 3;
    case kAttrValue: return MonoDisplay ? 15 : 14;
    case kAttrEdit: return 112;
  }
  // Other codes pass through as real attributes, which lets callers mix both kinds.
  return code;
}

void ShowCursor() { SetCursor(true); }
void HideCursor() { SetCursor(false); }

void PutStr(const PStr& text, int row, int col, uint8_t code) {
  KitWriteAt(text, row + 1, col + 1, MapAttr(code));
}

void PutStr(const char* text, int row, int col, uint8_t code) { PutStr(Str(text), row, col, code); }

// The length is given because a lone char has no terminating zero.
void PutChar(char ch, int row, int col, uint8_t code) { PutStr(Str(&ch, 1), row, col, code); }

char GetCell(int row, int col) { return static_cast<char>(TextBuffer[CellIndex(row, col) * 2]); }

uint8_t GetAttr(int row, int col) { return TextBuffer[CellIndex(row, col) * 2 + 1]; }

void FillAttr(uint8_t count, int row, int col, uint8_t code) {
  uint8_t attr = MapAttr(code);
  int first = CellIndex(row, col);
  // A long run carries on into the next row but ends at the screen's last cell.
  for (int cell = first; cell < first + count && cell < kCells; ++cell) TextBuffer[cell * 2 + 1] = attr;
}

}  // namespace kv
