// The package directory as the installer holds it: the first 46361 bytes of
// its own file, whose last 361 bytes are the directory, unscrambled in place.
#pragma once
#include <stdint.h>

#include "package/package_format.h"
#include "platform/pstr.h"

namespace kv {

// Program image, zero fill and directory. Everything but the directory stays
// as read: the scrambling keys are taken from it.
extern uint8_t StubImage[kStubBytes];
// For tests: nothing loaded, as at program start.
void ResetPackageDir();

enum PackageState : uint8_t { kPackageValid, kPackageEmpty, kPackageInvalid };

// `handle` freshly opened, at position 0. Empty when the stub cannot be read
// in full; invalid when the directory does not describe a file of
// `file_size` bytes exactly, or the file is larger than kLargestPackage.
PackageState LoadPackageDirectory(int16_t handle, int32_t file_size);

// Entries 1 to 17 of the loaded directory.
int32_t EntrySize(int n);
int32_t EntryOffset(int n);
PStr EntryName(int n);
uint8_t EntryKey(int n);

}  // namespace kv
