#include "package/extract.h"

#include <string.h>

#include "package/handles.h"
#include "package/package_dir.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "textui/gauge.h"

namespace kv {

namespace {

enum : int32_t { kBlockBytes = 16384 };

// Each entry is written under this name and renamed over its own only when
// whole and on the disk, so that a failure or a power cut never leaves less
// than the file it replaces. An 8.3 name of this release that no release
// ships and nothing sets aside (the asides are OLD-CFG.$$$ and
// KVARREL.$$$); one at a time, so one name serves every entry, and one
// that a cut leaves is cut again by the next run's create.
const char kTempName[] = "KV-1070Z.$$$";

// XOR with the key from `from` to `to` (the same bytes, or the host's
// read-ahead), 64 bytes a step in four 16-byte lanes (SSE2 on x86-64): the
// byte loop alone was most of the extraction's time, and at -Oz a loop of
// two lanes by index still took twice as long as this one. The lanes are
// named, not an array, which -Oz would copy with string instructions.
void Unscramble(uint8_t* to, const uint8_t* from, int count, uint8_t key) {
  typedef uint64_t Lane __attribute__((vector_size(16)));
  Lane keys = Lane{} + uint64_t{0x0101010101010101} * key;
  const uint8_t* end = from + (count & -64);
  for (; from != end; from += 64, to += 64) {
    Lane a, b, c, d;
    memcpy(&a, from, 16);
    memcpy(&b, from + 16, 16);
    memcpy(&c, from + 32, 16);
    memcpy(&d, from + 48, 16);
    a ^= keys;
    b ^= keys;
    c ^= keys;
    d ^= keys;
    memcpy(to, &a, 16);
    memcpy(to + 16, &b, 16);
    memcpy(to + 32, &c, 16);
    memcpy(to + 48, &d, 16);
  }
  for (int i = 0; i < (count & 63); ++i) to[i] = from[i] ^ key;
}

// One block from the own file to `file`; true when nothing fell short.
bool CopyBlock(int16_t file, uint16_t count, uint8_t key, uint8_t* buffer) {
  const uint8_t* bytes;
  uint16_t read = ReadHandleView(OwnHandle, count, buffer, &bytes);
  Unscramble(buffer, bytes, read, key);
  uint16_t written = WriteHandle(file, read, buffer);
  RemainingBytes -= written;
  FillGauge(TotalBytes - RemainingBytes, TotalBytes);
  return read == count && written == read;
}

}  // namespace

bool ExtractEntry(int n) {
  PStr temp = Str(kTempName);
  int16_t file = CreateHandle(temp);
  bool whole = file >= 0;
  SeekHandle(OwnHandle, EntryOffset(n));
  uint8_t key = EntryKey(n);
  uint8_t buffer[kBlockBytes];
  int32_t left = EntrySize(n);
  // Room for the whole file at once, so that the writes need not find it
  // block by block; the length still grows with the data alone.
  if (whole) os.handles->Reserve(file, left);
  do {
    int32_t block = left > kBlockBytes ? kBlockBytes : left;
    left -= block;
    whole = CopyBlock(file, static_cast<uint16_t>(block), key, buffer) && whole;
  } while (left != 0);
  // A host that gathers writes tells of a failed one here at the latest.
  if (whole) whole = os.handles->Commit(file) == kErrNone;
  // Only a whole file passes for a release file. It is dated through the
  // handle that wrote it, before the close: the name is never looked up
  // again, so nothing put under it meanwhile can be dated. A failure leaves
  // the date of the writing, and a file without the release's date is not
  // a release file: it is reported as not written.
  if (whole) whole = os.times->SetDateTime(file, ReleaseStamp.date, ReleaseStamp.time) == kErrNone;
  CloseHandle(file);
  return PutInPlace(whole, temp, EntryName(n));
}

}  // namespace kv
