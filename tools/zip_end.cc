#include "tools/zip_end.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/tool_files.h"

namespace kv {

namespace {

enum : int64_t {
  kEndBytes = 22,        // the end record up to and with its comment length
  kMaxComment = 0xFFFF,
  kLocatorBytes = 20,    // the ZIP64 end locator, right before the end record
  kEnd64Bytes = 56,      // the ZIP64 end record without extensible data
  kCentralEntryBytes = 46,
};

const char kEndSignature[] = "PK\x05\x06";
const char kLocatorSignature[] = "PK\x06\x07";
const char kEnd64Signature[] = "PK\x06\x06";
const char kCentralSignature[] = "PK\x01\x02";

uint64_t Le(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

bool Signed(const uint8_t* at, const char* signature) { return std::memcmp(at, signature, 4) == 0; }

// What an end record says of the central directory, and where the
// directory must therefore end: at the end record, or at the ZIP64 one.
struct Central {
  int64_t end;
  uint64_t size, offset, entries;
};

// The directory lies in the file right before its end; the archive's own
// offsets may count from a later start than the file's.
bool CentralFits(int fd, const Central& central) {
  if (central.size > static_cast<uint64_t>(central.end)) return false;
  uint64_t start = central.end - central.size;
  if (central.offset > start || central.entries > central.size / kCentralEntryBytes) return false;
  if (central.entries == 0) return central.size == 0;
  uint8_t signature[4];
  std::string err;
  return ReadAt(fd, start, signature, 4, &err) && Signed(signature, kCentralSignature);
}

// The ZIP64 end record at `at`, which must end where the locator begins.
bool ReadEnd64(int fd, int64_t at, int64_t locator_at, Central* central) {
  uint8_t record[kEnd64Bytes];
  std::string err;
  if (at < 0 || at > locator_at - kEnd64Bytes || !ReadAt(fd, at, record, kEnd64Bytes, &err))
    return false;
  uint64_t record_size = Le(record + 4, 8);
  if (!Signed(record, kEnd64Signature) || record_size != static_cast<uint64_t>(locator_at - at - 12))
    return false;
  if (Le(record + 16, 4) != 0 || Le(record + 20, 4) != 0 || Le(record + 24, 8) != Le(record + 32, 8))
    return false;
  *central = {at, Le(record + 40, 8), Le(record + 48, 8), Le(record + 32, 8)};
  return true;
}

// The locator's offset counts from the archive's own start; with bytes in
// front of the archive the record is found right before the locator.
bool ReadZip64(int fd, int64_t end_at, Central* central) {
  int64_t locator_at = end_at - kLocatorBytes;
  uint8_t locator[kLocatorBytes];
  std::string err;
  if (locator_at < 0 || !ReadAt(fd, locator_at, locator, kLocatorBytes, &err)) return false;
  if (!Signed(locator, kLocatorSignature) || Le(locator + 4, 4) != 0 || Le(locator + 16, 4) > 1)
    return false;
  uint64_t stated = Le(locator + 8, 8);
  if (stated <= static_cast<uint64_t>(locator_at) &&
      ReadEnd64(fd, static_cast<int64_t>(stated), locator_at, central) && CentralFits(fd, *central))
    return true;
  return ReadEnd64(fd, locator_at - kEnd64Bytes, locator_at, central) && CentralFits(fd, *central);
}

// The end record at `at` of one disk, with the directory it describes.
bool EndFits(int fd, const uint8_t* record, int64_t at, uint64_t* entries) {
  if (Le(record + 4, 2) != 0 || Le(record + 6, 2) != 0 || Le(record + 8, 2) != Le(record + 10, 2))
    return false;
  Central central;
  if (!ReadZip64(fd, at, &central)) {
    central = {at, Le(record + 12, 4), Le(record + 16, 4), Le(record + 10, 2)};
    if (!CentralFits(fd, central)) return false;
  }
  *entries = central.entries;
  return true;
}

}  // namespace

bool FindZipEnd(int fd, int64_t size, ZipEnd* end, std::string* err) {
  int64_t tail_at = std::max<int64_t>(0, size - kEndBytes - kMaxComment);
  std::vector<uint8_t> tail(size - tail_at);
  std::string why;
  if (!ReadAt(fd, tail_at, tail.data(), tail.size(), &why)) {
    *err = "cannot be read: " + why;
    return false;
  }
  int fitting = 0;
  for (int64_t at = size - kEndBytes; at >= tail_at; --at) {
    const uint8_t* record = tail.data() + (at - tail_at);
    uint16_t comment_length = static_cast<uint16_t>(Le(record + 20, 2));
    uint64_t entries = 0;
    if (!Signed(record, kEndSignature) || at + kEndBytes + comment_length != size ||
        !EndFits(fd, record, at, &entries))
      continue;
    *end = {at + 20, comment_length, entries};
    ++fitting;
  }
  if (fitting == 1) return true;
  *err = fitting == 0 ? "not a ZIP archive" : "not a ZIP archive: more than one end record fits";
  return false;
}

}  // namespace kv
