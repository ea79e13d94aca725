#include "package/package_dir.h"

#include <string.h>

#include "package/handles.h"

namespace kv {

namespace {

uint8_t directory[kDirectoryBytes];  // unscrambled
uint8_t entry_keys[kEntryCount];

// The piece in which an entry's key is looked for: a zero byte at a key's
// start is rare, a run of them past a piece rarer still.
enum : int32_t { kPieceBytes = 512 };

// `count` bytes of the file from `at`; false when they cannot all be read.
bool ReadAt(int16_t handle, int32_t at, int32_t count, uint8_t* buffer) {
  SeekHandle(handle, at);
  return ReadHandle(handle, static_cast<uint16_t>(count), buffer) == count;
}

bool ReadDirectory(int16_t handle) {
  uint8_t keys[kDirectoryBytes];
  if (!ReadAt(handle, kDirectoryKeysAt, kDirectoryBytes, keys)) return false;
  if (!ReadAt(handle, kStubEnd, kDirectoryBytes, directory)) return false;
  UnscrambleDirectory(directory, keys);
  return true;
}

// Entry n's key searched piece by piece up to the directory, as EntryKey
// searches a whole stub.
bool ReadEntryKey(int16_t handle, int n) {
  uint8_t piece[kPieceBytes];
  uint8_t key = 0;
  for (int32_t at = EntryKeyStart(n); at < kStubEnd && key == 0; at += kPieceBytes) {
    int32_t count = kStubEnd - at < kPieceBytes ? kStubEnd - at : kPieceBytes;
    if (!ReadAt(handle, at, count, piece)) return false;
    key = FirstKeyByte(piece, count);
  }
  entry_keys[n - 1] = key;
  return true;
}

}  // namespace

void ResetPackageDir() {
  memset(directory, 0, sizeof directory);
  memset(entry_keys, 0, sizeof entry_keys);
}

PackageState LoadPackageDirectory(int16_t handle, int32_t file_size) {
  if (!ReadDirectory(handle)) return kPackageEmpty;
  if (CheckDirectory(directory, file_size).fault != kPackageSound) return kPackageInvalid;
  // The extraction's gauge counts the file's bytes: a larger file is no
  // package that the packaging step could have made.
  if (file_size > kLargestPackage) return kPackageInvalid;
  for (int n = 1; n <= kEntryCount; ++n) {
    if (!ReadEntryKey(handle, n)) return kPackageEmpty;
  }
  return kPackageValid;
}

int32_t EntrySize(int n) { return DirectorySize(directory, n); }

int32_t EntryOffset(int n) { return DirectoryOffset(directory, n); }

PStr EntryName(int n) {
  const uint8_t* name = PayloadNames[n - 1];
  return Str(reinterpret_cast<const char*>(name + 1), name[0]);
}

uint8_t EntryKey(int n) { return entry_keys[n - 1]; }

}  // namespace kv
