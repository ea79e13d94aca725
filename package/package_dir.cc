#include "package/package_dir.h"

#include <string.h>

#include "package/handles.h"

namespace kv {

uint8_t StubImage[kStubBytes];

namespace {

const uint8_t* Directory() { return StubImage + kStubEnd; }

}  // namespace

void ResetPackageDir() { memset(StubImage, 0, sizeof StubImage); }

PackageState LoadPackageDirectory(int16_t handle, int32_t file_size) {
  if (ReadHandle(handle, kStubBytes, StubImage) != kStubBytes) return kPackageEmpty;
  UnscrambleDirectory(StubImage);
  if (CheckDirectory(Directory(), file_size).fault != kPackageSound) return kPackageInvalid;
  // The extraction's gauge counts the file's bytes: a larger file is no
  // package that the packaging step could have made.
  if (file_size > kLargestPackage) return kPackageInvalid;
  return kPackageValid;
}

int32_t EntrySize(int n) { return DirectorySize(Directory(), n); }

int32_t EntryOffset(int n) { return DirectoryOffset(Directory(), n); }

PStr EntryName(int n) {
  const uint8_t* name = PayloadNames[n - 1];
  return Str(reinterpret_cast<const char*>(name + 1), name[0]);
}

uint8_t EntryKey(int n) { return EntryKey(StubImage, n); }

}  // namespace kv
