// Terminfo strings are input: a parameterized capability is used only when
// its parameters are of the kinds the installer passes, and then formatted
// as curses formats it.
#pragma once

namespace kv {

// True when `cap` is a well-formed terminfo string that takes at most
// `count` parameters, all of them numbers: no %s or %l (which take a
// string), no %p beyond `count`, no unknown or cut-off % operation, and
// conditionals that close. Formatting it with `count` numbers then reads
// nothing else.
bool TakesNumbers(const char* cap, int count);

// `cap` with the numbers `params` (at most nine; the rest count as 0), as
// curses's tiparm formats it, into `out`, NUL-terminated and cut to fit
// `room`; the length. Only for a string that TakesNumbers accepts (any
// other still reads and writes nothing beyond the string and `room`).
int FormatNumbers(const char* cap, const int* params, int count, char* out, int room);

}  // namespace kv
