#include "integrity/check_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/virtual_pc/virtual_pc.h"
#include "integrity/stamped_archive.h"
#include "package/handles.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

typedef std::array<uint16_t, kCheckSumCount> Sums;

Sums ToArray(const CheckSums& sums) {
  Sums out;
  std::copy(sums.sum, sums.sum + kCheckSumCount, out.begin());
  return out;
}

// The CRC bit by bit, without the table, so that the table is checked too.
uint16_t BitwiseCrc(uint16_t reg, uint8_t b) {
  reg ^= static_cast<uint16_t>(b << 8);
  for (int bit = 0; bit < 8; ++bit)
    reg = static_cast<uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
  return reg;
}

// One sum's register over a block, a byte at a time, unmasked.
uint16_t BitwiseBlock(const uint8_t* block, size_t count, uint16_t reg, uint8_t excluded) {
  for (size_t j = 1; j <= count; ++j)
    if (j % 256 != excluded) reg = BitwiseCrc(reg, block[j - 1]);
  return reg;
}

// The four sums over the first `covered` bytes, written out the long way.
Sums ReferenceSums(const std::string& bytes, size_t covered) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  Sums sums;
  for (int k = 0; k < kCheckSumCount; ++k) {
    uint16_t reg = kCheckStart[k];
    for (size_t block = 0; block < covered; block += 16384) {
      size_t count = std::min<size_t>(16384, covered - block);
      reg = BitwiseBlock(data + block, count, reg, kCheckExcluded[k]) ^ kCheckMask[k];
    }
    sums[k] = reg;
  }
  return sums;
}

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Puts the length field and the check values in place, the way a stamp does:
// the sums over the covered bytes, which include the length field.
void WriteRecord(std::string* archive, const std::string& length_field, size_t covered) {
  size_t record = archive->size() - 70;
  archive->replace(record + 5, 5, length_field);
  Sums sums = ReferenceSums(*archive, covered);
  for (int k = 0; k < kCheckSumCount; ++k)
    archive->replace(record + 10 + 4 * k, 4, Hex(sums[k], 4));
}

class CheckSumsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KitInit();
    InitDisplay();
    KitClearWindow();
    DrawGauge("INTEGRITY TEST");
  }

  bool Check(const std::string& archive) {
    pc.PutFile("C:\\A.ZIP", archive);
    return CheckReleaseArchive(Str("C:\\A.ZIP"), static_cast<int32_t>(archive.size()));
  }

  Sums Compute(const std::string& file, int32_t covered) {
    pc.PutFile("C:\\A.ZIP", file);
    int16_t handle = OpenHandle(Str("C:\\A.ZIP"));
    CheckSums sums;
    ComputeCheckSums(handle, covered, &sums);
    CloseHandle(handle);
    return ToArray(sums);
  }

  // The reads, by the count asked, and the screen updates of the gauge fill
  // since the last call: "R67 R16384 U R1596 U".
  std::string Trace() {
    std::string trace;
    const std::vector<std::string>& log = pc.log();
    for (; traced_ < log.size(); ++traced_) {
      const std::string& line = log[traced_];
      if (line == "update") trace += " U";
      if (line.compare(0, 5, "read ") == 0)
        trace +=
            " R" + line.substr(line.find(' ', 5) + 1, line.find(" ->") - line.find(' ', 5) - 1);
    }
    return trace.empty() ? trace : trace.substr(1);
  }

  int FilledCells() {
    int count = 0;
    while (count < 57 && GetAttr(15, 12 + count) == MapAttr(kAttrEdit)) ++count;
    return count;
  }

  VirtualPc pc;
  size_t traced_ = 0;
};

TEST(Crc, TableStepGivesTheXmodemCheckValue) {
  const char* text = "123456789";
  CrcRegister = 0;
  for (const char* c = text; *c; ++c) CrcStep(static_cast<uint8_t>(*c));
  EXPECT_EQ(0x31C3, CrcRegister);
  // Position 200 lies past the nine bytes, so nothing is left out.
  EXPECT_EQ(0x31C3 ^ 0x1234, BlockCheck(reinterpret_cast<const uint8_t*>(text), 9, 0, 200, 0x1234));
}

// Slice k is the published table's entry followed by k zero bytes.
TEST(Crc, SlicesAreThePublishedTableAdvancedByZeroBytes) {
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(kCrcTable.entry[x], CrcSlices[0][x]) << x;
    uint16_t reg = BitwiseCrc(0, static_cast<uint8_t>(x));
    for (int k = 1; k < kCrcSlices; ++k) {
      reg = BitwiseCrc(reg, 0);
      EXPECT_EQ(reg, CrcSlices[k][x]) << k << " " << x;
    }
  }
}

// Eight bytes at a time must give what a byte at a time gives, whatever the
// runs between the left-out bytes come to: shorter than eight, a multiple of
// eight, one over, a whole block; and from any alignment of the buffer.
TEST(Crc, BlockCheckEqualsTheBytewiseStepForEveryRunShape) {
  std::string bytes = RandomBytes(16384 + 8, 13);
  const uint16_t counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 254, 255, 256, 257, 263, 264, 511,
                             512, 513, 1000, 16383, 16384};
  const uint8_t excluded[] = {0, 1, 2, 7, 8, 9, 20, 128, 137, 247, 248, 249, 254, 255};
  for (size_t offset : {0, 1, 3, 7}) {
    const uint8_t* block = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
    for (uint16_t count : counts) {
      for (uint8_t e : excluded) {
        uint16_t start = static_cast<uint16_t>(count * 31 + e * 257 + offset);
        uint16_t expected = BitwiseBlock(block, count, start, e);
        EXPECT_EQ(expected ^ 0x5AA5, BlockCheck(block, count, start, e, 0x5AA5))
            << offset << " " << count << " " << int{e};
        EXPECT_EQ(expected, CrcRegister) << offset << " " << count << " " << int{e};
      }
    }
  }
}

// An archive stamped once and kept (tests/fixtures/stamped-20000.zip): a
// 20000-byte body, two blocks, and its record as the stamp made it. Its
// check values were worked out again apart from this code, so a change to a
// start value, a left-out position, a mask or the table, which the installer
// and kvstamp would share, fails here.
std::string StampedFixture() {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/fixtures/stamped-20000.zip", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(CheckSumsTest, TheArchiveStampedOnceStillPasses) {
  const std::string archive = StampedFixture();
  ASSERT_EQ(20072u, archive.size());
  EXPECT_EQ("1B1BCE6BBE8DCDB6", archive.substr(20000 + 2 + 10, 16));
  EXPECT_TRUE(Check(archive));
  EXPECT_EQ(archive, StampedArchive(20000)) << "the stamp of the tests' own archives";
  std::string changed = archive;
  changed[16384 + 19] ^= 1;  // the second block's first left-out byte, of the second sum only
  EXPECT_FALSE(Check(changed));
}

TEST(Crc, ConstantsAreDistinctAndNonZero) {
  for (int a = 0; a < kCheckSumCount; ++a) {
    EXPECT_NE(0, kCheckStart[a]);
    EXPECT_NE(0, kCheckExcluded[a]);
    EXPECT_NE(0, kCheckMask[a]);
    for (int b = a + 1; b < kCheckSumCount; ++b) {
      EXPECT_NE(kCheckStart[a], kCheckStart[b]);
      EXPECT_NE(kCheckExcluded[a], kCheckExcluded[b]);
      EXPECT_NE(kCheckMask[a], kCheckMask[b]);
    }
  }
}

TEST(Hex, DigitValues) {
  struct Case {
    char c;
    int value;
  } cases[] = {{'0', 0},   {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
               {' ', -16}, {'/', -1}, {':', 3},  {'G', 16}, {'g', 16}, {'\0', -48}};
  for (const Case& c : cases) EXPECT_EQ(c.value, HexDigitValue(c.c)) << c.c;
}

TEST(Hex, WordsWrapInSixteenBits) {
  struct Case {
    const char* text;
    uint16_t value;
  } cases[] = {{"", 0},     {"1A2B", 0x1A2B}, {"1a2b", 0x1A2B},  {"12 4", 0x1104},
               {"G000", 0}, {"000G", 0x10},   {"FFFFF", 0xFFFF}, {"12345", 0x2345}};
  for (const Case& c : cases) EXPECT_EQ(c.value, HexToWord(Str(c.text))) << c.text;
}

TEST(Hex, LongsWrapInThirtyTwoBits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},
               {"1863E", 99902},
               {"1863e", 99902},
               {"FFFFF", 1048575},
               {"  001", -1114111},
               {"80000000", INT32_MIN},
               {"FFFFFFFFF", -1},
               {"00002", 2}};
  for (const Case& c : cases) EXPECT_EQ(c.value, HexToLong(Str(c.text))) << c.text;
}

TEST_F(CheckSumsTest, SumsMatchTheLongWayForEveryBlockShape) {
  std::string file = RandomBytes(3 * 16384 + 10, 11);
  for (int32_t covered : {1, 255, 256, 16383, 16384, 16385, 2 * 16384, 3 * 16384 + 10})
    EXPECT_EQ(ReferenceSums(file, covered), Compute(file, covered)) << covered;
}

TEST_F(CheckSumsTest, NoCoveredBytesGiveTheStartValuesUnmasked) {
  for (int32_t covered : {0, -1, INT32_MIN}) {
    Sums expected;
    std::copy(kCheckStart, kCheckStart + kCheckSumCount, expected.begin());
    EXPECT_EQ(expected, Compute("some bytes", covered));
  }
  EXPECT_EQ("", Trace());
  EXPECT_EQ(0, FilledCells());
}

// 16385 bytes: the second block is the single byte at position 1, so the sum
// that leaves out position 1 only takes its mask a second time.
TEST_F(CheckSumsTest, SecondBlockRestartsTheExcludedPositions) {
  ASSERT_EQ(1, kCheckExcluded[0]);
  std::string file = RandomBytes(16385, 3);
  Sums first_block = Compute(file, 16384);
  Sums both = Compute(file, 16385);
  EXPECT_EQ(first_block[0] ^ kCheckMask[0], both[0]);
  file[16384] ^= 0x55;
  Sums changed = Compute(file, 16385);
  EXPECT_EQ(both[0], changed[0]);
  for (int k = 1; k < kCheckSumCount; ++k) EXPECT_NE(both[k], changed[k]) << k;
  EXPECT_EQ("R16384 U R16384 U R1 U R16384 U R1 U", Trace());
}

// Each sum leaves out its own position in every 256 of each block, the
// others take those bytes in.
TEST_F(CheckSumsTest, EachSumLeavesOutOnlyItsOwnPositions) {
  std::string file = RandomBytes(16384 + 300, 5);
  Sums original = Compute(file, static_cast<int32_t>(file.size()));
  for (int k = 0; k < kCheckSumCount; ++k) {
    for (size_t position : {size_t{kCheckExcluded[k]}, kCheckExcluded[k] + size_t{256},
                            kCheckExcluded[k] + size_t{16128}, 16384 + size_t{kCheckExcluded[k]}}) {
      std::string changed = file;
      changed[position - 1] ^= 0x01;
      Sums sums = Compute(changed, static_cast<int32_t>(changed.size()));
      for (int other = 0; other < kCheckSumCount; ++other)
        EXPECT_EQ(other == k, sums[other] == original[other])
            << k << " " << position << " " << other;
    }
  }
}

// The length field counts only when it leaves 0 to 8192 bytes uncovered at
// the end; otherwise the whole archive is covered, the record included.
TEST_F(CheckSumsTest, CoveredLengthWindow) {
  struct Case {
    int32_t size;
    const char* field;
    int32_t covered;
  } cases[] = {
      {100000, "1863E", 99900},   // six blocks of 16384 and one of 1596
      {100000, "166A2", 91808},   // 8192 bytes left out
      {100000, "166A1", 100000},  // one more: whole file
      {100000, "186A2", 100000},  // exactly the size
      {100000, "186A3", 100000},  // beyond the end
      {100000, "00002", 100000}, {100000, "ZZZZZ", 100000}, {100000, "  001", 100000},
      {8192, "00002", 0},        {70, "00002", 0},  // the record read from offset 0
      {70, "00007", 5},
  };
  for (const Case& c : cases) {
    std::string archive = RandomBytes(c.size, c.size + c.covered);
    WriteRecord(&archive, c.field, c.covered);
    Trace();
    bool passed = Check(archive);
    // The record, then each block followed by the gauge's update.
    std::string expected = "R67";
    for (int32_t left = c.covered; left > 0; left -= 16384)
      expected += " R" + std::to_string(std::min(left, 16384)) + " U";
    EXPECT_EQ(expected, Trace()) << c.size << " " << c.field;
    // A record outside what it covers can be made to match.
    EXPECT_EQ(c.covered <= c.size - 60, passed) << c.size << " " << c.field;
    EXPECT_EQ(0, pc.open_handles());
  }
}

// The gauge is filled after every block read: all 57 cells after the last,
// none when nothing is covered, and where it stood when a read delivers
// nothing (the record read, one block, then the failed read).
TEST_F(CheckSumsTest, GaugeFollowsTheBlocksRead) {
  struct Case {
    int32_t size;
    const char* field;
    int32_t covered;
    int failing_read;  // 0 for none
    bool passes;
    int filled;
  } cases[] = {
      {100000, "1863E", 99900, 0, true, 57},
      {8000, "00002", 0, 0, true, 0},
      {100000, "1863E", 99900, 3, false, 16384 * 57 / 99900},
  };
  for (const Case& c : cases) {
    DrawGauge("INTEGRITY TEST");
    std::string archive = RandomBytes(c.size, 1);
    WriteRecord(&archive, c.field, c.covered);
    if (c.failing_read) pc.FailNth("read", c.failing_read);
    EXPECT_EQ(c.passes, Check(archive)) << c.field << " " << c.failing_read;
    EXPECT_EQ(c.filled, FilledCells()) << c.field << " " << c.failing_read;
  }
}

// A 40 MB archive whose record names no length in the window is covered
// whole: past 37675151 bytes the fill's product leaves 32 bits, and the gauge
// must still end at 57 cells with nothing spilt beyond its bar. The sums do
// not matter here, so none are formed.
TEST_F(CheckSumsTest, GaugeOfA40MegabyteArchiveEndsFull) {
  const int32_t size = 40000000;
  pc.PutFile("C:\\A.ZIP", std::string(size, '\0'));
  auto attrs_after_bar = [] {
    std::string attrs;
    for (int at = 15 * 80 + 12 + 57; at < 25 * 80; ++at)
      attrs += static_cast<char>(GetAttr(at / 80, at % 80));
    return attrs;
  };
  std::string before = attrs_after_bar();
  int16_t handle = OpenHandle(Str("C:\\A.ZIP"));
  CheckSums sums;
  ComputeCheckSumsWith(handle, size, &sums, [](const uint8_t*, uint16_t, CheckSums*) {});
  CloseHandle(handle);
  EXPECT_EQ(57, FilledCells());
  EXPECT_EQ(before, attrs_after_bar());
}

TEST_F(CheckSumsTest, StampedRecordPasses) {
  std::string body = RandomBytes(50000, 9);
  CheckSums sums;
  Sums reference = ReferenceSums(body, body.size());
  std::copy(reference.begin(), reference.end(), sums.sum);
  std::string archive = WithRecord(body, sums);
  std::string text = archive.substr(body.size() + 2);
  EXPECT_EQ("KVRL:" + Hex(50002, 5) + Hex(sums.sum[0], 4) + Hex(sums.sum[1], 4) +
                Hex(sums.sum[2], 4) + Hex(sums.sum[3], 4),
            text.substr(0, 26));
  for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << text;
  EXPECT_TRUE(Check(archive));

  std::string lower = archive;
  for (size_t i = lower.size() - 60; i < lower.size() - 44; ++i)
    lower[i] = static_cast<char>(tolower(lower[i]));
  EXPECT_TRUE(Check(lower));
}

// Any one changed byte of the covered part fails; bytes the record does not
// examine may change freely.
TEST_F(CheckSumsTest, ChangedBytesFailOnlyInsideTheCoveredPart) {
  std::string body = RandomBytes(40000, 4);
  CheckSums sums;
  Sums reference = ReferenceSums(body, body.size());
  std::copy(reference.begin(), reference.end(), sums.sum);
  std::string archive = WithRecord(body, sums);
  size_t size = archive.size();
  struct Case {
    size_t offset;
    bool passes;
  } cases[] = {
      {0, false},         {1, false},         {19, false},      {255, false}, {16383, false},
      {16384, false},     {32767, false},     {39999, false},    // last covered byte
      {40000, true},      {40001, true},                         // the comment length field
      {size - 70, true},  {size - 66, true},                     // bytes 1 to 5
      {size - 65, false}, {size - 61, false},                    // the length field
      {size - 60, false}, {size - 45, false},                    // the check values
      {size - 44, true},  {size - 4, true},   {size - 1, true},  // the fixed text
  };
  for (const Case& c : cases) {
    std::string changed = archive;
    changed[c.offset] ^= 0x40;
    EXPECT_EQ(c.passes, Check(changed)) << c.offset;
  }
}

TEST_F(CheckSumsTest, FailsWithoutAReadableRecord) {
  std::string seventy = RandomBytes(70, 6);
  WriteRecord(&seventy, "00002", 0);
  ASSERT_TRUE(Check(seventy));
  // 69 bytes hold no record, even with one at their start.
  EXPECT_FALSE(Check(seventy.substr(0, 69)));

  EXPECT_FALSE(CheckReleaseArchive(Str("C:\\NONE.ZIP"), 1000));

  std::string archive = RandomBytes(8000, 8);
  WriteRecord(&archive, "00102", 256);
  pc.PutFile("C:\\A.ZIP", archive);
  pc.FailNth("open", 1);
  EXPECT_FALSE(CheckReleaseArchive(Str("C:\\A.ZIP"), 8000));
  pc.FailNth("read", 1);
  EXPECT_FALSE(CheckReleaseArchive(Str("C:\\A.ZIP"), 8000));

  // The archive shrank after the search that gave its size: the record's
  // read comes up short and no sums are computed.
  pc.PutFile("C:\\A.ZIP", archive.substr(0, 7990));
  Trace();
  EXPECT_FALSE(CheckReleaseArchive(Str("C:\\A.ZIP"), 8000));
  EXPECT_EQ("R67", Trace());
  EXPECT_EQ(0, pc.open_handles());
}

// The archive is only read, so a read-only one is tested like any other.
TEST_F(CheckSumsTest, ReadOnlyArchivePasses) {
  std::string archive = RandomBytes(8000, 10);
  WriteRecord(&archive, "00002", 0);
  pc.PutFile("C:\\A.ZIP", archive, kAttrArchive | kAttrReadOnly);
  EXPECT_TRUE(CheckReleaseArchive(Str("C:\\A.ZIP"), 8000));
}

}  // namespace
}  // namespace kv
