// DOS strings and Windows names: code page 437 bytes and UTF-16, through the
// one code page 437 table, both ways.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// Room for a Windows path in UTF-16 units, the terminating zero included.
enum { kWinPathRoom = 1024 };

// UTF-16 of `count` code page 437 bytes, zero-terminated; false when it
// does not fit in `room` units.
bool ToWide(const char* text, int count, wchar_t* out, int room);
inline bool ToWide(const PStr& text, wchar_t* out, int room) { return ToWide(text.s, text.len, out, room); }

// Code page 437 of a zero-terminated UTF-16 text, cut at 255 characters.
// False when it holds a character that code page 437 lacks: such a name
// cannot be named from DOS. `*out` then has `lacking` in its place.
bool FromWide(const wchar_t* text, PStr* out, char lacking = '?');

}  // namespace kv
