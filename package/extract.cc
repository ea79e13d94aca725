#include "package/extract.h"

#include <string.h>

#include "driver/run_state.h"
#include "package/handles.h"
#include "package/package_dir.h"
#include "platform/platform.h"
#include "textui/gauge.h"

namespace kv {

namespace {

enum : int32_t { kBlockBytes = 16384 };

// XOR with the key eight bytes at a time: the byte loop alone was most of
// the extraction's time.
void Unscramble(uint8_t* bytes, uint16_t count, uint8_t key) {
  uint64_t key8 = 0x0101010101010101ull * key;
  uint16_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    memcpy(&word, bytes + i, 8);
    word ^= key8;
    memcpy(bytes + i, &word, 8);
  }
  for (; i < count; ++i) bytes[i] ^= key;
}

// One block from the own file to `file`; true when nothing fell short.
bool CopyBlock(int16_t file, uint16_t count, uint8_t key, uint8_t* buffer) {
  uint16_t read = ReadHandle(OwnHandle, count, buffer);
  Unscramble(buffer, read, key);
  uint16_t written = WriteHandle(file, read, buffer);
  RemainingBytes -= written;
  FillGauge(TotalBytes - RemainingBytes, TotalBytes);
  return read == count && written == read;
}

// Opened again by name, as the date can only be set on an open file. A
// failure leaves the date of the writing.
void Stamp(const PStr& name) {
  int16_t file = os.handles->Open(name, kOpenReadWrite);
  if (file < 0) return;
  os.times->SetDateTime(file, ReleaseStamp.date, ReleaseStamp.time);
  os.handles->Close(file);
}

}  // namespace

bool ExtractEntry(int n) {
  PStr name = EntryName(n);
  int16_t file = CreateHandle(name);
  bool whole = file >= 0;
  SeekHandle(OwnHandle, EntryOffset(n));
  uint8_t key = EntryKey(n);
  uint8_t buffer[kBlockBytes];
  int32_t left = EntrySize(n);
  do {
    int32_t block = left > kBlockBytes ? kBlockBytes : left;
    left -= block;
    whole = CopyBlock(file, static_cast<uint16_t>(block), key, buffer) && whole;
  } while (left != 0);
  CloseHandle(file);
  // Only a whole file passes for a release file. After a failed create the
  // name may hold some other file, which must not be dated either.
  if (whole) Stamp(name);
  return whole;
}

}  // namespace kv
