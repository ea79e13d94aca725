/*
 * Holds the package's name table and works on its layout in buffers of the caller: finds entry
 * keys, XORs the directory with its key bytes, and reads, writes and checks its little-endian
 * fields. CheckDirectory takes those fields as plain numbers, so the directory must be unscrambled
 * first.
 */
#include "package/package_format.h"

namespace kv {

// Elements left out are zero, which fills the records behind shorter names: KV.EXE takes 7 of the
// 13 bytes, USA-EAST.COS all of them.
const uint8_t PayloadNames[kEntryCount][kNameBytes] = {
    {6, 'K', 'V', '.', 'E', 'X', 'E'},
    {10, 'K', 'V', 'U', 'T', 'I', 'L', '.', 'E', 'X', 'E'},
    {8, 'K', 'V', '0', '1', '.', '1', '3', '1'},
    {8, 'K', 'V', '0', '3', '.', '1', '3', '1'},
    {8, 'K', 'V', '0', '4', '.', '1', '3', '1'},
    {8, 'K', 'V', '0', '5', '.', '1', '3', '1'},
    {11, 'M', 'C', 'F', 'I', 'L', 'E', 'S', '.', 'Z', 'I', 'P'},
    {11, 'M', 'C', 'F', 'I', 'L', 'E', 'S', '.', 'L', 'S', 'T'},
    {11, 'P', 'C', 'F', 'I', 'L', 'E', 'S', '.', 'Z', 'I', 'P'},
    {11, 'P', 'C', 'F', 'I', 'L', 'E', 'S', '.', 'L', 'S', 'T'},
    {12, 'U', 'S', 'A', '-', 'E', 'A', 'S', 'T', '.', 'C', 'O', 'S'},
    {10, 'K', 'V', '-', 'U', 'S', 'A', '.', 'T', 'X', 'T'},
    {10, 'K', 'V', '-', 'E', 'U', 'R', '.', 'T', 'X', 'T'},
    {10, 'K', 'V', '-', 'A', 'U', 'S', '.', 'T', 'X', 'T'},
    {9, 'K', 'V', 'N', 'E', 'T', '.', '1', '5', '0'},
    {10, 'K', 'V', 'H', 'E', 'L', 'P', '.', 'T', 'X', 'T'},
    {10, 'K', 'V', 'H', 'E', 'L', 'P', '.', 'I', 'D', 'X'},
};

// Runs from 2661 for entry 1 to 12469 for entry 17, below kStubEnd, so EntryKey's search length
// stays positive.
int32_t EntryKeyStart(int n) { return 2048 + 613 * n; }

uint8_t EntryKey(const uint8_t* stub, int n) {
  return FirstKeyByte(stub + EntryKeyStart(n), kStubEnd - EntryKeyStart(n));
}

uint8_t FirstKeyByte(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return bytes[i];
  }
  return 0;
}

void UnscrambleDirectory(uint8_t* stub) { UnscrambleDirectory(stub + kStubEnd, stub + kDirectoryKeysAt); }

void UnscrambleDirectory(uint8_t* dir, const uint8_t* keys) {
  for (int32_t i = 0; i < kDirectoryBytes; ++i) dir[i] ^= keys[i];
}

int32_t ReadLe32(const uint8_t* at) {
  // The top byte is made unsigned before its shift, as 128 or more would not fit a signed int;
  // four bytes of 0xFF give -1.
  return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
}

void WriteLe32(uint8_t* at, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  // Lowest byte first: 46361, or 0xB519, is stored as 19 B5 00 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

namespace {

// Entry n is sound when it starts at `expected` with a size of 0 or more;
// the last one must also end at the end of the file. 64-bit sums, so that no
// size wraps an offset into agreement.
bool EntryFollowsOn(const uint8_t* dir, int n, int64_t expected, int32_t file_size) {
  int32_t size = DirectorySize(dir, n);
  if (size < 0 || DirectoryOffset(dir, n) != expected) return false;
  return n < kEntryCount || expected + size == file_size;
}

}  // namespace

PackageCheck CheckDirectory(const uint8_t* dir, int32_t file_size) {
  if (file_size < kStubBytes) return {kPackageTooShort, 0};
  if (DirectoryTotal(dir) != file_size) return {kPackageTotalDiffers, 0};
  int64_t expected = kStubBytes;
  for (int n = 1; n <= kEntryCount; ++n) {
    if (!EntryFollowsOn(dir, n, expected, file_size)) return {kPackageEntryInconsistent, static_cast<uint8_t>(n)};
    // Reached only with a size of 0 or more, so the offsets never run backwards. Sizes 10 and 0
    // put entries 1 to 3 at 46361, 46371 and 46371.
    expected += DirectorySize(dir, n);
  }
  return {kPackageSound, 0};
}

}  // namespace kv
