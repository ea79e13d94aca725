// Code page 437 and Unicode: for host file names and the terminal.
#pragma once
#include <stdint.h>

namespace kv {

// The character that a code page 437 byte shows on the PC's display.
uint16_t Cp437ToUnicode(uint8_t code);

// The code page 437 byte of a character, or 0 when the code page lacks it.
// Control-code glyphs (1 to 31, 7Fh) are found only for their symbols.
uint8_t UnicodeToCp437(uint32_t code_point);

// UTF-8 of one code point below 10000h; returns the byte count (1 to 3).
int EncodeUtf8(uint32_t code_point, char* out);
// One code point from the front of a UTF-8 text: the bytes taken, 0 when the
// text ends inside it, -1 when it is not UTF-8.
int DecodeUtf8(const char* text, int count, uint32_t* code_point);

}  // namespace kv
