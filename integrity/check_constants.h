// The twelve constants of the release archive's four check sums and the
// CRC table they share. The installer tests with them and kvstamp stamps
// with them, so a release passes only if both were built from this file.
#pragma once
#include <stdint.h>

namespace kv {

enum { kCheckSumCount = 4 };

// Running value of each sum before the first block.
inline constexpr uint16_t kCheckStart[kCheckSumCount] = {0x1070, 0xE1B7, 0x4B56, 0x9C2D};
// Within each block, every byte whose position (from 1) is congruent to this
// modulo 256 is left out of the sum.
inline constexpr uint8_t kCheckExcluded[kCheckSumCount] = {1, 20, 137, 255};
// XORed into the running value after every block.
inline constexpr uint16_t kCheckMask[kCheckSumCount] = {0x5A3C, 0xA5C3, 0x0F1E, 0x7D81};

// CRC-16/CCITT, polynomial 0x1021, most significant bit first: entry i is
// the register after shifting the byte i through eight times.
struct CrcTable {
  uint16_t entry[256];
};

constexpr CrcTable MakeCrcTable() {
  CrcTable table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t reg = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      reg = static_cast<uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
    table.entry[i] = reg;
  }
  return table;
}

inline constexpr CrcTable kCrcTable = MakeCrcTable();

static_assert(kCrcTable.entry[1] == 0x1021 && kCrcTable.entry[255] == 0x1EF0,
              "the published CRC-16/CCITT table");

}  // namespace kv
