// The package directory as the installer holds it: read from its own file,
// the 361 bytes of the directory unscrambled with the 361 key bytes that lie
// kDirectoryKeyDistance before them, and the key byte of each entry. Nothing
// else of the 46361-byte stub is held: on DOS the program, its buffers and
// its stack share one 64 KiB segment.
#pragma once
#include <stdint.h>

#include "package/package_format.h"
#include "platform/pstr.h"

namespace kv {

// For tests: nothing loaded, as at program start.
void ResetPackageDir();

enum PackageState : uint8_t { kPackageValid, kPackageEmpty, kPackageInvalid };

// Reads the directory, its key bytes and the entry keys from `handle`, each
// with a seek of its own. Empty when any of them cannot be read in full (the
// file is shorter than the stub); invalid when the directory does not
// describe a file of `file_size` bytes exactly, or the file is larger than
// kLargestPackage.
PackageState LoadPackageDirectory(int16_t handle, int32_t file_size);

// Entries 1 to 17 of the loaded directory.
int32_t EntrySize(int n);
int32_t EntryOffset(int n);
PStr EntryName(int n);
uint8_t EntryKey(int n);

}  // namespace kv
