// The release package: the installer's own file carries, behind its program
// image, a scrambled directory and the seventeen payload files. This is the
// one statement of that layout; the installer reads it and kvpack writes it.
//
//   0 .. image end     the installer program
//   image end .. 46000 zero fill
//   46000 .. 46361     the directory, each byte XOR the stub byte
//                      kDirectoryKeyDistance before it
//   46361 ..           entries 1 to 17 back to back, each byte XOR EntryKey(n)
#pragma once
#include <stdint.h>

namespace kv {

enum : int32_t {
  kStubEnd = 46000,            // the program image ends at or before this
  kDirectoryBytes = 361,
  kStubBytes = 46361,          // program image, zero fill and directory
  kEntryCount = 17,
  kNameBytes = 13,             // length byte, then 12 name bytes
  // Field offsets inside the directory; numbers are little-endian.
  kTotalAt = 0,                // size of the whole file
  kNamesAt = 4,                // 17 x 13 name records
  kSizesAt = 225,              // 17 x signed 32-bit
  kOffsetsAt = 293,            // 17 x signed 32-bit file offsets
  // The directory's key bytes, 9000 .. 9360, lie well inside the code,
  // past the page padding that follows an executable's headers.
  kDirectoryKeyDistance = 37000,
  // (2^31 - 1) div 57: the gauge's done * 57 must stay in 32 bits.
  kLargestPackage = 37675151,
};

// The names of entries 1 to 17 exactly as the directory's name column holds
// them, zero bytes behind each name included.
extern const uint8_t PayloadNames[kEntryCount][kNameBytes];

// Where the search for entry n's key starts: 2048 + 613 * n, spread over the
// code and clear of the executable's headers.
int32_t EntryKeyStart(int n);
// The key of entry n: the first non-zero stub byte at or after its start,
// short of the directory. Only program bytes qualify (the zero fill never
// does), so an entry is never left unscrambled; 0 means the image holds no
// such byte and cannot carry a package.
uint8_t EntryKey(const uint8_t* stub, int n);
// The same search over `count` stub bytes of a longer run: the first
// non-zero one, or 0.
uint8_t FirstKeyByte(const uint8_t* bytes, int32_t count);

// Where the directory's key bytes start in the file.
enum : int32_t { kDirectoryKeysAt = kStubEnd - kDirectoryKeyDistance };

// XOR each directory byte with the stub byte kDirectoryKeyDistance before
// it, ascending, in a stub image of kStubBytes. The key bytes are not
// changed, so the same call scrambles.
void UnscrambleDirectory(uint8_t* stub);
// The same over a directory held apart from its kDirectoryBytes key bytes.
void UnscrambleDirectory(uint8_t* dir, const uint8_t* keys);

// Fields of a plain directory image (kDirectoryBytes), entries 1 to 17.
inline int NameAt(int n) { return kNamesAt + kNameBytes * (n - 1); }
inline int SizeAt(int n) { return kSizesAt + 4 * (n - 1); }
inline int OffsetAt(int n) { return kOffsetsAt + 4 * (n - 1); }
int32_t ReadLe32(const uint8_t* at);
void WriteLe32(uint8_t* at, int32_t value);
inline int32_t DirectoryTotal(const uint8_t* dir) { return ReadLe32(dir + kTotalAt); }
inline int32_t DirectorySize(const uint8_t* dir, int n) { return ReadLe32(dir + SizeAt(n)); }
inline int32_t DirectoryOffset(const uint8_t* dir, int n) { return ReadLe32(dir + OffsetAt(n)); }

enum PackageFault : uint8_t {
  kPackageSound,
  kPackageTooShort,            // the file cannot even hold the stub
  kPackageTotalDiffers,        // total length is not the file's size
  kPackageEntryInconsistent,   // entry `entry` does not follow on
};
struct PackageCheck {
  PackageFault fault;
  uint8_t entry;  // the first inconsistent entry, else 0
};

// Checks a plain directory against the file it came from: the total is the
// file size, entry 1 starts behind the stub, no size is negative, each entry
// starts where the one before ends and the last one ends at the end of file.
PackageCheck CheckDirectory(const uint8_t* dir, int32_t file_size);

}  // namespace kv
