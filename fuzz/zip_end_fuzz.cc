// Arbitrary bytes as the file in which kvstamp looks for a ZIP archive's
// end. The input is the whole file.
//
// An end that is found is an end record: its signature 20 bytes before the
// comment length field, that field's value, and the comment running exactly
// to the end of the file, with no more entries than the bytes before it
// could describe. A refusal says "more than one" only when more than one
// record could have fitted. Nothing is believed of the file, so no input
// may read, allocate or loop out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tools/zip_end.h"

namespace kv {
namespace {

const int64_t kEndBytes = 22;  // the end record up to and with its comment length
const int64_t kCentralEntryBytes = 46;

uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Records that could be the end: signed, and with a comment that runs
// exactly to the end of the file.
int Candidates(const uint8_t* data, int64_t size) {
  int count = 0;
  for (int64_t at = size - kEndBytes; at >= 0; --at)
    if (std::memcmp(data + at, "PK\x05\x06", 4) == 0 &&
        at + kEndBytes + Le16(data + at + 20) == size)
      ++count;
  return count;
}

void CheckFound(const uint8_t* data, int64_t size, const ZipEnd& end) {
  const int64_t record_at = end.comment_length_at - 20;
  FUZZ_CHECK(record_at >= 0);
  FUZZ_CHECK(end.comment_length_at + 2 + end.comment_length == size);
  FUZZ_CHECK(std::memcmp(data + record_at, "PK\x05\x06", 4) == 0);
  FUZZ_CHECK(Le16(data + end.comment_length_at) == end.comment_length);
  FUZZ_CHECK(end.entries <= static_cast<uint64_t>(record_at / kCentralEntryBytes));
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("zip_end_fuzz", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  const int64_t length = static_cast<int64_t>(size);
  kv::ZipEnd end = {};
  std::string err;
  const int candidates = kv::Candidates(data, length);
  if (kv::FindZipEnd(fd, length, &end, &err)) {
    FUZZ_CHECK(candidates >= 1);
    kv::CheckFound(data, length, end);
  } else {
    FUZZ_CHECK(err == "not a ZIP archive" ||
               (err == "not a ZIP archive: more than one end record fits" && candidates >= 2));
  }
  close(fd);
  return 0;
}
