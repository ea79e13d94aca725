#include "integrity/check_sums.h"

#include <stdio.h>
#include <string.h>

#include "package/handles.h"
#include "textui/gauge.h"

namespace kv {

uint16_t CrcRegister;
uint16_t CrcSlices[kCrcSlices][256];

void ResetCheckSums() { CrcRegister = 0; }

namespace {

// The tables are worked out from the polynomial when the program starts, in
// memory that starts zeroed: a constant table would cost the program file
// 512 bytes for each slice.
struct SliceBuilder {
  SliceBuilder() {
    for (int x = 0; x < 256; ++x) {
      uint16_t reg = static_cast<uint16_t>(x << 8);
      for (int bit = 0; bit < 8; ++bit)
        reg = static_cast<uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
      CrcSlices[0][x] = reg;
    }
    for (int k = 1; k < kCrcSlices; ++k)
      for (int x = 0; x < 256; ++x) CrcSlices[k][x] = CrcStepOf(CrcSlices[k - 1][x], 0);
  }
} slice_builder;

// The register after `count` bytes from `reg`. The register meets only the
// first two bytes of each eight; the other six are looked up meanwhile.
uint16_t CrcRun(uint16_t reg, const uint8_t* p, int count) {
  const uint16_t(*t)[256] = CrcSlices;
  for (; count >= 8; count -= 8, p += 8)
    reg = t[7][p[0] ^ (reg >> 8)] ^ t[6][p[1] ^ (reg & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  for (; count > 0; --count) reg = CrcStepOf(reg, *p++);
  return reg;
}

}  // namespace

// The runs between the left-out bytes, whose 0-based offsets are
// excluded - 1 and every 256 after (position 256 and so on for 0).
uint16_t BlockCheck(const uint8_t* block, uint16_t count, uint16_t start, uint8_t excluded,
                    uint16_t mask) {
  uint16_t reg = start;
  int from = 0;
  for (int skip = static_cast<uint8_t>(excluded - 1); skip < count; skip += 256) {
    reg = CrcRun(reg, block + from, skip - from);
    from = skip + 1;
  }
  CrcRegister = CrcRun(reg, block + from, count - from);
  return CrcRegister ^ mask;
}

void SumBlockInTurn(const uint8_t* block, uint16_t count, CheckSums* sums) {
  for (int k = 0; k < kCheckSumCount; ++k)
    sums->sum[k] = BlockCheck(block, count, sums->sum[k], kCheckExcluded[k], kCheckMask[k]);
}

void ComputeCheckSumsWith(int16_t handle, int32_t covered_length, CheckSums* sums,
                          BlockSummer summer) {
  uint8_t block[kCheckBlockBytes];
  int32_t total = covered_length;
  int32_t remaining = covered_length;
  SeekHandle(handle, 0);
  memcpy(sums->sum, kCheckStart, sizeof sums->sum);
  while (remaining > 0) {
    uint16_t ask =
        static_cast<uint16_t>(remaining < kCheckBlockBytes ? remaining : kCheckBlockBytes);
    uint16_t count = ReadHandle(handle, ask, block);
    // The file shrank under the test: the sums stand as they are.
    if (count == 0) break;
    summer(block, count, sums);
    remaining -= count;
    FillGauge(total - remaining, total);
  }
}

void ComputeCheckSums(int16_t handle, int32_t covered_length, CheckSums* sums) {
  ComputeCheckSumsWith(handle, covered_length, sums, SumBlockInTurn);
}

int HexDigitValue(char c) {
  int code = static_cast<uint8_t>(c);
  if (code <= '9') return code - '0';
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  return code - 55;
}

// Unsigned arithmetic wraps where the record's rules say it wraps.
uint16_t HexToWord(const PStr& text) {
  uint16_t value = 0;
  for (int i = 0; i < text.len; ++i)
    value = static_cast<uint16_t>(value * 16 + HexDigitValue(text[i]));
  return value;
}

int32_t HexToLong(const PStr& text) {
  uint32_t value = 0;
  for (int i = 0; i < text.len; ++i) value = value * 16 + HexDigitValue(text[i]);
  return static_cast<int32_t>(value);
}

namespace {

// Bytes `first` (from 1) onwards of the record.
PStr RecordField(const uint8_t* record, int first, int count) {
  return Str(reinterpret_cast<const char*>(record) + first - 1, count);
}

// The record names the covered length only within 8192 bytes of the end;
// anything else, sense or nonsense, covers the whole archive.
int32_t CoveredLength(const uint8_t* record, int32_t size) {
  int32_t covered = HexToLong(RecordField(record, 6, 5)) - 2;
  return covered < size - kCoverSlack || covered > size ? size : covered;
}

bool SumsMatch(const uint8_t* record, const CheckSums& sums) {
  for (int k = 0; k < kCheckSumCount; ++k)
    if (HexToWord(RecordField(record, 11 + 4 * k, 4)) != sums.sum[k]) return false;
  return true;
}

// The record, or false when the archive is too short to hold one or the read
// stops early.
bool ReadRecord(int16_t handle, int32_t size, uint8_t record[kRecordReadBytes]) {
  if (size < kRecordBytes) return false;
  SeekHandle(handle, size - kRecordBytes);
  return ReadHandle(handle, kRecordReadBytes, record) == kRecordReadBytes;
}

}  // namespace

bool CheckReleaseArchive(const PStr& path, int32_t size) {
  int16_t handle = OpenHandle(path);
  if (handle <= 0) return false;
  uint8_t record[kRecordReadBytes];
  bool has_record = ReadRecord(handle, size, record);
  CheckSums sums;
  if (has_record) ComputeCheckSums(handle, CoveredLength(record, size), &sums);
  CloseHandle(handle);
  return has_record && SumsMatch(record, sums);
}

void FormatIntegrityRecord(int32_t covered_length, const CheckSums& sums,
                           char record[kRecordBytes]) {
  char text[kRecordBytes + 1];
  snprintf(text, sizeof text,
           "KVRL:%05lX%04X%04X%04X%04X K'Varrel release 1070 integrity record 1992",
           static_cast<unsigned long>(covered_length + 2), sums.sum[0], sums.sum[1], sums.sum[2],
           sums.sum[3]);
  memcpy(record, text, kRecordBytes);
}

}  // namespace kv
