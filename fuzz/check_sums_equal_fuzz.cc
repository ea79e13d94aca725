// The check sums eight bytes at a time against a byte at a time: for any
// block, length, start value, left-out position and mask, BlockCheck must
// give what one table step per byte taken in gives, and the four sums of a
// block what four such passes give. The bytewise form here has a table of
// its own, built bit by bit, so a wrong entry of the installer's shows too.
//
// Input: two bytes of start value, one of the left-out position, two of
// mask, then the block (at most 65535 bytes; a block is 16384 in the
// installer, but the count is 16 bits wide).
#include <stddef.h>
#include <stdint.h>

#include "fuzz/fuzz_check.h"
#include "integrity/check_sums.h"

namespace kv {
namespace {

struct BytewiseTable {
  uint16_t entry[256];
  BytewiseTable() {
    for (int i = 0; i < 256; ++i) {
      uint16_t reg = static_cast<uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit)
        reg = static_cast<uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
      entry[i] = reg;
    }
  }
};

// The register after the block, the bytes at positions (from 1) congruent
// to `excluded` modulo 256 left out.
uint16_t BytewiseBlock(const uint8_t* block, size_t count, uint16_t reg, uint8_t excluded) {
  static const BytewiseTable table;
  for (size_t j = 1; j <= count; ++j)
    if (static_cast<uint8_t>(j) != excluded)
      reg = static_cast<uint16_t>(reg << 8) ^ table.entry[(reg >> 8) ^ block[j - 1]];
  return reg;
}

void CheckOne(Input in) {
  uint16_t start = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
  uint8_t excluded = in.Byte();
  uint16_t mask = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
  uint16_t count = static_cast<uint16_t>(in.size < 0xFFFF ? in.size : 0xFFFF);
  const uint8_t* block = in.data;

  uint16_t expected = BytewiseBlock(block, count, start, excluded);
  FUZZ_CHECK(BlockCheck(block, count, start, excluded, mask) == (expected ^ mask));
  FUZZ_CHECK(CrcRegister == expected);

  CheckSums sums = {
      {start, mask, static_cast<uint16_t>(start ^ mask), static_cast<uint16_t>(~start)}};
  CheckSums before = sums;
  SumBlockInTurn(block, count, &sums);
  for (int k = 0; k < kCheckSumCount; ++k)
    FUZZ_CHECK(sums.sum[k] ==
               (BytewiseBlock(block, count, before.sum[k], kCheckExcluded[k]) ^ kCheckMask[k]));
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::CheckOne(kv::Input{data, size});
  return 0;
}
