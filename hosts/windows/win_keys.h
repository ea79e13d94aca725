// Console key events as the PC keyboard's DOS codes: a character when the
// key gives one, else the PC scan code plus 128, with Shift, Ctrl and Alt
// giving the PC's own codes for modified keys.
#pragma once
#include <stdint.h>
#include <windows.h>

namespace kv {

// The DOS code of a console key event (0 to 255), or -1 when the event is
// no key: a key-up, a lone modifier, a character that code page 437 lacks.
int DosKeyCode(const KEY_EVENT_RECORD& key);

// The BIOS key word that gives `code` back through the key reader: a
// character below 128 in the low byte, anything else as an extended key.
uint16_t BiosKeyWord(uint8_t code);

}  // namespace kv
