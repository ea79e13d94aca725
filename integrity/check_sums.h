// The release archive's integrity record and its four check sums. A stamped
// archive ends in a 70-byte record: how many bytes from the start are
// covered, and one check value per sum. Each sum is a table-driven CRC-16
// run block by block, with its own start value, its own excluded position in
// every block and its own mask XORed in after every block.
#pragma once
#include <stdint.h>

#include "integrity/check_constants.h"
#include "platform/pstr.h"

namespace kv {

enum : int32_t {
  kCheckBlockBytes = 16384,
  kRecordBytes = 70,                // the record: the archive's last 70 bytes
  kRecordReadBytes = 67,            // what the test reads of it
  kCoverSlack = 8192,               // at most this many bytes after the covered part
  kMaxRecordCovered = 0xFFFFF - 2,  // five hexadecimal digits, less 2
};

struct CheckSums {
  uint16_t sum[kCheckSumCount];
};

// The register of the sum being computed.
extern uint16_t CrcRegister;
// For tests: the register as at program start. The tables are constant
// once built.
void ResetCheckSums();

// The CRC tables, sliced by eight: entry x of slice k is the register after
// the byte x and then k zero bytes, from a zero register, so that eight
// bytes take eight independent lookups. Slice 0 is the published table
// (kCrcTable). Filled at start-up.
enum { kCrcSlices = 8 };
extern uint16_t CrcSlices[kCrcSlices][256];

// The table step, the one definition of it: the register after the byte b.
inline uint16_t CrcStepOf(uint16_t reg, uint8_t b) {
  return static_cast<uint16_t>(reg << 8) ^ CrcSlices[0][(reg >> 8) ^ b];
}
// One table step of CrcRegister.
inline void CrcStep(uint8_t b) { CrcRegister = CrcStepOf(CrcRegister, b); }

// One sum's pass over a block: from `start`, every byte but those at
// in-block positions (from 1) congruent to `excluded` modulo 256, then the
// mask XORed in. The register ends in CrcRegister. The same result as one
// CrcStep per byte taken in, eight bytes at a time.
uint16_t BlockCheck(const uint8_t* block, uint16_t count, uint16_t start, uint8_t excluded,
                    uint16_t mask);

// All four sums over one block, one pass per sum in turn.
void SumBlockInTurn(const uint8_t* block, uint16_t count, CheckSums* sums);
typedef void (*BlockSummer)(const uint8_t* block, uint16_t count, CheckSums* sums);

// The four sums over the first `covered_length` bytes of an open handle, read
// from offset 0 in blocks of 16384 bytes, the gauge filled after each block.
// A covered length of 0 or less reads nothing: the sums are the start values.
void ComputeCheckSums(int16_t handle, int32_t covered_length, CheckSums* sums);
void ComputeCheckSumsWith(int16_t handle, int32_t covered_length, CheckSums* sums,
                          BlockSummer summer);

// The record's own hexadecimal rules: nothing is rejected. A character up to
// "9" counts its code less 48 (a blank is -16); any other counts its
// upper-cased code less 55 ("G" is 16). Both parsers wrap in their width.
int HexDigitValue(char c);
uint16_t HexToWord(const PStr& text);
int32_t HexToLong(const PStr& text);

// Pass only when the record at the archive's end holds the four sums of the
// bytes it covers. An archive that cannot be opened, or whose record cannot
// be read in full, fails.
bool CheckReleaseArchive(const PStr& path, int32_t size);

// The 70 bytes that stamp an archive whose first `covered_length` bytes
// (at most kMaxRecordCovered) give `sums`: a fixed text naming the release
// around the length field and the four check values, in upper-case
// hexadecimal.
void FormatIntegrityRecord(int32_t covered_length, const CheckSums& sums,
                           char record[kRecordBytes]);

}  // namespace kv
