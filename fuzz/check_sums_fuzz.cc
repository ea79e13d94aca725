// Arbitrary bytes as the release archive. The integrity test must give the
// verdict that the record's own rules give, worked out here bit by bit
// without the installer's table or parsers, and close what it opened.
//
// The first input byte picks the case: the rest verbatim, or the rest with a
// true record stamped behind it here (so that passing verdicts are reached);
// a size off the file's own (it changed after the search); a read-only
// archive; one that is not there.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "integrity/check_sums.h"

namespace kv {
namespace {

const char kArchive[] = "C:\\REL\\KV-1070Z.ZIP";

enum Flags : uint8_t {
  kStamped = 1,
  kLowerCase = 2,
  kReadOnly = 4,
  kMissing = 8,
  kSizeOffShift = 4,  // the top four bits pick the size's error
};
const int32_t kSizeOff[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 3, -3, 70, 20000};

struct Sums {
  uint16_t sum[kCheckSumCount];
};

uint16_t CrcBitwise(uint16_t reg, uint8_t b) {
  reg ^= static_cast<uint16_t>(b << 8);
  for (int bit = 0; bit < 8; ++bit) reg = static_cast<uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
  return reg;
}

// The bitwise step once for every register high byte: a table of our own,
// so that a wrong entry of the installer's shows. No coverage feedback is
// wanted from the reference.
struct OwnTable {
  uint16_t entry[256];
  OwnTable() {
    for (int i = 0; i < 256; ++i) entry[i] = CrcBitwise(static_cast<uint16_t>(i << 8), 0);
  }
};

// The sums of the first `length` bytes, block by block.
FUZZ_NO_COVERAGE Sums SumsOf(const std::string& bytes, int64_t length) {
  static const OwnTable table;
  Sums sums;
  for (int k = 0; k < kCheckSumCount; ++k) sums.sum[k] = kCheckStart[k];
  for (int64_t block = 0; block < length; block += kCheckBlockBytes) {
    int64_t end = block + kCheckBlockBytes < length ? block + kCheckBlockBytes : length;
    for (int k = 0; k < kCheckSumCount; ++k) {
      uint16_t reg = sums.sum[k];
      for (int64_t at = block; at < end; ++at)
        if (((at - block + 1) & 0xFF) != kCheckExcluded[k])
          reg = static_cast<uint16_t>(reg << 8) ^ table.entry[(reg >> 8) ^ uint8_t(bytes[at])];
      sums.sum[k] = reg ^ kCheckMask[k];
    }
  }
  return sums;
}

uint32_t HexValue(const std::string& text) {
  uint32_t value = 0;
  for (unsigned char c : text) {
    int digit = c <= '9' ? c - 48 : (c >= 'a' && c <= 'z' ? c - 32 : c) - 55;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// The record of the archive's last 70 bytes, as the test must read it.
bool ExpectedVerdict(const std::string& file, int32_t size, bool there) {
  if (!there || size < kRecordBytes) return false;
  int64_t at = int64_t(size) - kRecordBytes;
  if (at + kRecordReadBytes > int64_t(file.size())) return false;
  std::string record = file.substr(at, kRecordReadBytes);
  int32_t covered = static_cast<int32_t>(HexValue(record.substr(5, 5)) - 2);
  if (covered < size - kCoverSlack || covered > size) covered = size;
  Sums sums = SumsOf(file, covered < int64_t(file.size()) ? covered : int64_t(file.size()));
  for (int k = 0; k < kCheckSumCount; ++k)
    if (static_cast<uint16_t>(HexValue(record.substr(10 + 4 * k, 4))) != sums.sum[k]) return false;
  return true;
}

// Bytes 1 to 5 and 27 to 70 hold text of no meaning to the test.
std::string Record(const std::string& body, int32_t covered, bool lower_case) {
  Sums sums = SumsOf(body, covered);
  char record[kRecordBytes + 1];
  snprintf(record, sizeof record, lower_case ? "rec: %05x%04x%04x%04x%04x%44s" : "REC: %05X%04X%04X%04X%04X%44s",
           unsigned(covered + 2), sums.sum[0], sums.sum[1], sums.sum[2], sums.sum[3], "filler");
  return std::string(record, kRecordBytes);
}

// A stamped archive covers all of its body, or leaves out as many bytes at
// its end as the last two input bytes say (within what the record allows).
std::string Archive(const uint8_t* data, size_t size) {
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!(data[0] & kStamped)) return rest;
  int32_t left_out = 0;
  if (rest.size() >= 2) {
    left_out = (uint8_t(rest[rest.size() - 2]) << 8 | uint8_t(rest.back())) % (kCoverSlack - kRecordBytes + 1);
    rest.resize(rest.size() - 2);
  }
  int32_t body = static_cast<int32_t>(rest.size());
  int32_t covered = left_out < body ? body - left_out : 0;
  return rest + Record(rest, covered, data[0] & kLowerCase);
}

void CheckOne(VirtualPc& pc, const uint8_t* data, size_t size) {
  std::string file = Archive(data, size);
  uint8_t flags = data[0];
  bool there = !(flags & kMissing);
  pc.PutFile(there ? kArchive : "C:\\REL\\KV-1070Z.ZIO", file, (flags & kReadOnly) ? kAttrReadOnly : kAttrArchive);
  int32_t declared = static_cast<int32_t>(file.size()) + kSizeOff[flags >> kSizeOffShift];
  bool expected = ExpectedVerdict(file, declared, there);
  bool verdict = CheckReleaseArchive(Str(kArchive), declared);
  FUZZ_CHECK(verdict == expected);
  if ((flags & kStamped) && there && declared == int32_t(file.size())) FUZZ_CHECK(verdict);
  FUZZ_CHECK(pc.open_handles() == 0);
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kv::VirtualPc pc;
  FUZZ_CHECK(pc.Run([&] { kv::CheckOne(pc, data, size); }) == kv::VirtualPc::kReturned);
  return 0;
}
