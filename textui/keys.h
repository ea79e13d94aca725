// Key codes: a character key gives its code, an extended key its scan code
// plus 128 (0 when the scan code is 128 or more).
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

enum : uint8_t {
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyCtrlN = 14,
  kKeyCtrlY = 25,
  kKeyEscape = 27,
  kKeyF1 = 187,
  kKeyF10 = 196,
  kKeyHome = 199,
  kKeyUp = 200,
  kKeyPgUp = 201,
  kKeyLeft = 203,
  kKeyRight = 205,
  kKeyEnd = 207,
  kKeyDown = 208,
  kKeyPgDn = 209,
  kKeyInsert = 210,
  kKeyDelete = 211,
};

// Waits for a key (the screen is shown first) and returns its code.
uint8_t ReadKeyCode();
// Reads and drops every key already waiting.
void DiscardWaitingKeys();

// Edits the len cells at (row, col) until an end key; text receives the
// field's len characters and key the end key.
void EditField(PStr* text, uint8_t len, int row, int col, uint8_t end_code, uint8_t* key);

}  // namespace kv
