/*
 * Holds the package layout and its consistency check to fixed expectations. The small tests cover
 * the stored names, the little-endian fields, the XOR over the directory and the choice of an
 * entry's key byte, each on bytes of its own. The consistency cases start from a fresh
 * SoundDirectory, whose offsets and total agree, change it and compare the fault and entry that
 * CheckDirectory reports.
 */
#include "package/package_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kv {
namespace {

TEST(PackageFormat, PayloadNamesAreTheReleaseNamesWithZerosBehind) {
  const char* names[kEntryCount] = {"KV.EXE",      "KVUTIL.EXE",  "KV01.131",     "KV03.131",
                                    "KV04.131",    "KV05.131",    "MCFILES.ZIP",  "MCFILES.LST",
                                    "PCFILES.ZIP", "PCFILES.LST", "USA-EAST.COS", "KV-USA.TXT",
                                    "KV-EUR.TXT",  "KV-AUS.TXT",  "KVNET.150",    "KVHELP.TXT",
                                    "KVHELP.IDX"};
  for (int n = 0; n < kEntryCount; ++n) {
    // The length byte comes first and the rest starts as zeros, so comparing all kNameBytes also
    // catches stray bytes behind a name: "KV.EXE" is 6, its six letters, then zeros.
    uint8_t expected[kNameBytes] = {static_cast<uint8_t>(std::strlen(names[n]))};
    std::memcpy(expected + 1, names[n], std::strlen(names[n]));
    EXPECT_EQ(0, std::memcmp(expected, PayloadNames[n], kNameBytes)) << names[n];
  }
}

TEST(PackageFormat, LittleEndianFieldsInAll32Bits) {
  uint8_t bytes[4];
  WriteLe32(bytes, 0x12345678);
  EXPECT_EQ(0x78, bytes[0]);
  EXPECT_EQ(0x12, bytes[3]);
  EXPECT_EQ(0x12345678, ReadLe32(bytes));
  // 46361 is B519h: read as a signed 16-bit field it would come back as -19175.
  for (int32_t value : {-1, INT32_MIN, INT32_MAX, 46361}) {
    WriteLe32(bytes, value);
    EXPECT_EQ(value, ReadLe32(bytes));
  }
}

TEST(PackageFormat, DirectoryIsXoredWithTheStubBytesItsDistanceBefore) {
  std::vector<uint8_t> stub(kStubBytes);
  for (int i = 0; i < kStubBytes; ++i) stub[i] = static_cast<uint8_t>(i * 13 + 5);
  std::vector<uint8_t> plain = stub;
  UnscrambleDirectory(stub.data());
  // The key bytes come from `plain`: the key range ends before the directory begins, so
  // unscrambling leaves it alone and the second call below restores the directory.
  for (int at = kStubEnd; at < kStubBytes; ++at)
    ASSERT_EQ(plain[at] ^ plain[at - kDirectoryKeyDistance], stub[at]) << at;
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kStubEnd, stub.begin()));
  UnscrambleDirectory(stub.data());
  EXPECT_EQ(plain, stub);
}

TEST(PackageFormat, DirectoryKeysLieInTheProgramImageBeforeTheDirectory) {
  EXPECT_GE(kDirectoryKeyDistance, kDirectoryBytes);
  EXPECT_LE(kDirectoryKeyDistance, kStubEnd);
  // Inside any installer that reaches the last entry key's start.
  EXPECT_LT(kStubBytes - 1 - kDirectoryKeyDistance, EntryKeyStart(kEntryCount));
}

TEST(PackageFormat, EntryKeyIsTheFirstNonZeroByteFromItsStart) {
  std::vector<uint8_t> stub(kStubBytes, 0);
  int32_t start = EntryKeyStart(3);
  stub[start - 1] = 0x11;  // before the start: never taken
  // Reached only by passing over 40 zeros; the byte later set at the start itself must win over
  // it.
  stub[start + 40] = 0x5A;
  EXPECT_EQ(0x5A, EntryKey(stub.data(), 3));
  stub[start] = 0xC3;
  EXPECT_EQ(0xC3, EntryKey(stub.data(), 3));
  // Entry 17 sees only zeros up to the directory; the directory never keys.
  std::fill(stub.begin() + kStubEnd, stub.end(), 0xFF);
  EXPECT_EQ(0, EntryKey(stub.data(), 17));
}

// ---- The consistency check.

// A sound plain directory: entry n of sizes[n - 1] bytes, file size = total.
std::vector<uint8_t> SoundDirectory(const std::vector<int32_t>& sizes) {
  std::vector<uint8_t> dir(kDirectoryBytes, 0);
  int32_t offset = kStubBytes;
  for (int n = 1; n <= kEntryCount; ++n) {
    WriteLe32(&dir[SizeAt(n)], sizes[n - 1]);
    // Offsets run on from kStubBytes without gaps, so an empty entry shares its offset with the
    // next one.
    WriteLe32(&dir[OffsetAt(n)], offset);
    offset += sizes[n - 1];
  }
  WriteLe32(&dir[kTotalAt], offset);
  return dir;
}

void Put(std::vector<uint8_t>* dir, int at, int32_t value) { WriteLe32(dir->data() + at, value); }

TEST(PackageFormat, CheckDirectoryFindsEveryInconsistency) {
  std::vector<int32_t> sizes = {9977, 42336, 0, 913361, 43104, 224334, 36798, 2471, 531,
                                124,  28551, 11242, 24307, 9723, 24869, 429677, 1740};
  const int32_t total = DirectoryTotal(SoundDirectory(sizes).data());
  struct Case {
    const char* what;
    // Given apart from the total stored in the directory, so that a case can make the two
    // disagree, or agree on a length that is itself too short.
    int32_t file_size;
    std::function<void(std::vector<uint8_t>*)> change;
    PackageFault fault;
    // Counted from 1; 0 when the fault belongs to no single entry.
    int entry;
  } cases[] = {
      {"sound", total, [](auto*) {}, kPackageSound, 0},
      {"all empty, exactly the stub", kStubBytes,
       [](auto* d) { *d = SoundDirectory(std::vector<int32_t>(kEntryCount, 0)); }, kPackageSound, 0},
      {"file shorter than the stub", kStubBytes - 1,
       [](auto* d) { Put(d, kTotalAt, kStubBytes - 1); }, kPackageTooShort, 0},
      {"one byte more", total + 1, [](auto*) {}, kPackageTotalDiffers, 0},
      {"65536 bytes more", total + 65536, [](auto*) {}, kPackageTotalDiffers, 0},
      {"first offset behind the stub", total,
       [](auto* d) { Put(d, OffsetAt(1), kStubBytes + 1); }, kPackageEntryInconsistent, 1},
      {"entry 6 starts one byte late", total,
       [&](auto* d) { Put(d, OffsetAt(6), DirectoryOffset(d->data(), 6) + 1); },
       kPackageEntryInconsistent, 6},
      {"negative size, offsets following it", total,
       [&](auto* d) {
         // The later offsets move down by 5 and entry 17 grows by 5, so the chain still ends at
         // the total and only the sign of size 3 gives the fault away.
         Put(d, SizeAt(3), -5);
         for (int n = 4; n <= kEntryCount; ++n) Put(d, OffsetAt(n), DirectoryOffset(d->data(), n) - 5);
         Put(d, SizeAt(17), sizes[16] + 5);
       },
       kPackageEntryInconsistent, 3},
      {"last entry ends before the end", total,
       [&](auto* d) { Put(d, SizeAt(17), sizes[16] - 1); }, kPackageEntryInconsistent, 17},
      {"a size that wraps the next offset into agreement", total,
       [&](auto* d) {
         // The end of entry 1 wraps in 32 bits to INT32_MIN + kStubBytes - 1, exactly what offset
         // 2 then holds. A check adding in 32 bits would see agreement; the fault is expected at
         // entry 2.
         Put(d, SizeAt(1), INT32_MAX);
         // Added unsigned because signed overflow is undefined.
         Put(d, OffsetAt(2), static_cast<int32_t>(static_cast<uint32_t>(kStubBytes) + INT32_MAX));
       },
       kPackageEntryInconsistent, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dir = SoundDirectory(sizes);
    c.change(&dir);
    PackageCheck check = CheckDirectory(dir.data(), c.file_size);
    EXPECT_EQ(c.fault, check.fault) << c.what;
    EXPECT_EQ(c.entry, check.entry) << c.what;
  }
}

}  // namespace
}  // namespace kv
