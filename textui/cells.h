// Screen cells, logical attributes, cursor shapes and boxes. Positions count
// from 0; none of these moves the cursor.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// Logical attribute codes passed by every page.
enum : uint8_t {
  kAttrHeader = 7,
  kAttrText = 131,
  kAttrValue = 132,
  kAttrEdit = 212,
};

extern bool MonoDisplay;

void InitDisplay();
// For tests: a colour display, as at program start before InitDisplay.
void ResetCells();
uint8_t MapAttr(uint8_t code);
void ShowCursor();
void HideCursor();

void PutStr(const PStr& text, int row, int col, uint8_t code);
void PutStr(const char* text, int row, int col, uint8_t code);
void PutChar(char ch, int row, int col, uint8_t code);
char GetCell(int row, int col);
uint8_t GetAttr(int row, int col);
void FillAttr(uint8_t count, int row, int col, uint8_t code);

void DrawBox(int row, int col, int height, int width);
void DrawPromptBox(const PStr& message, int row, int col);
void ShowStatusLine(const PStr& text);
void ShowStatusLine(const char* text);

}  // namespace kv
