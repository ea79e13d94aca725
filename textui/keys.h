// Reading keys, each as its one-byte code (the codes are in platform/pc_keys.h).
#pragma once
#include <stdint.h>

#include "platform/pc_keys.h"
#include "platform/pstr.h"

namespace kv {

// Waits for a key (the screen is shown first) and returns its code.
uint8_t ReadKeyCode();
// Reads and drops every key already waiting.
void DiscardWaitingKeys();

// Edits the len cells at (row, col) until an end key; text receives the
// field's len characters and key the end key.
void EditField(PStr* text, uint8_t len, int row, int col, uint8_t end_code, uint8_t* key);

}  // namespace kv
