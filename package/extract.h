// Writing the payload entries into the current directory.
#pragma once
#include <stdint.h>

#include "platform/dos_time.h"

namespace kv {

// 29 May 1992 17:00:00, in DOS packed form: every extracted file carries it.
constexpr DosStamp ReleaseStamp = PackDosStamp({1992, 5, 29, 17, 0, 0});

// Writes entry n (1 to 17) of the installer's own file under a temporary
// name, in blocks of 16384 bytes, each unscrambled, counted off
// RemainingBytes and shown on the gauge; then, when it was written whole,
// stamps it with ReleaseStamp, puts it on the disk and renames it over the
// entry's name. The block loop takes its number of steps from the entry's
// size alone, whatever goes wrong. True when the file was created, every
// block read and written in full and the file took its name; otherwise a
// file under that name is left as it was.
bool ExtractEntry(int n);

}  // namespace kv
