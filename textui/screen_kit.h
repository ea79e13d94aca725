// The screen kit: console, window, cursor, clearing, colours, keys and
// direct writes over the one 4000-byte text buffer. Kit positions count from
// 1 (X column, Y row); the toolkit's own operations count from 0.
#pragma once
#include <stdint.h>

#include "platform/platform.h"
#include "platform/pstr.h"

namespace kv {

// The text buffer: cell (r, c) at byte r * 160 + c * 2, attribute after it.
extern uint8_t TextBuffer[kScreenBytes];
// The attribute of console writes and of the blanks of clears.
extern uint8_t KitTextAttr;

void KitInit();
// For tests: the kit as at program start, before KitInit; all zero.
void ResetScreenKit();
// Console output at the cursor inside the window: CR and LF obeyed, wrapping
// at the right edge, scrolling at the bottom, BEL beeps without moving.
void KitConsole(const char* text, int count);
void KitWrite(const PStr& text);
void KitWriteLn(const PStr& text);
void KitWriteLn(const char* text);
void KitClearWindow();
void KitSetWindow(int x1, int y1, int x2, int y2);
void KitGotoXY(int x, int y);        // relative to the window
void KitGotoScreenXY(int x, int y);  // of the whole screen
void KitDeleteLine();
void KitSetTextColor(uint8_t colour);
bool KitKeyWaiting();
void KitStuffKeys(const PStr& keys);
void KitFrameWindow(int x1, int y1, int x2, int y2, uint8_t frame_attr,
                    uint8_t header_attr, const PStr& header);
uint8_t KitMapColor(uint8_t attr);
void KitSetBorder(uint8_t attr);
uint8_t KitAdapterType();
void KitWriteAt(const PStr& text, int y, int x, uint8_t attr);
void KitWriteToggled(const PStr& text, int y, int x, const uint8_t table[4]);

// Shows the buffer as it stands (after the first page has been drawn).
void KitFlush();
// Flushes and ends the run with an exit code.
[[noreturn]] void KitExit(int code);

// The console cursor, 0-based on the whole screen (for tests and the
// presentation).
int KitCursorRow();
int KitCursorCol();

}  // namespace kv
