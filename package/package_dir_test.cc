#include "package/package_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hosts/virtual_pc/virtual_pc.h"
#include "package/handles.h"
#include "tests/support/test_package.h"

namespace kv {
namespace {

const char kOwnFile[] = "C:\\KV-1070Z.EXE";

// The package as the installer's own file, loaded with the given size.
PackageState Load(VirtualPc& pc, const Bytes& file, int32_t size) {
  pc.PutFile(kOwnFile, AsText(file));
  return LoadPackageDirectory(OpenHandle(Str(kOwnFile)), size);
}

PackageState Load(VirtualPc& pc, const Bytes& file) {
  return Load(pc, file, static_cast<int32_t>(file.size()));
}

const std::vector<int32_t> kSizes = {10, 0, 16384, 16385, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

Bytes TestPackage() { return AssemblePackage(TestStub(), TestPayloads(kSizes)); }

TEST(PackageDirectory, ValidEmptyOrInvalid) {
  Bytes stub_only = AssemblePackage(TestStub(), TestPayloads(NoPayload()));
  ASSERT_EQ(static_cast<size_t>(kStubBytes), stub_only.size());
  Bytes cut = stub_only;
  cut.pop_back();
  Bytes appended = TestPackage();
  appended.push_back(0);
  Bytes wrapped = TestPackage();
  wrapped.resize(wrapped.size() + 65536, 0);
  auto retouched = [](std::function<void(uint8_t*)> change) { return Retouched(TestPackage(), change); };
  struct Case {
    const char* what;
    Bytes file;
    PackageState state;
  } cases[] = {
      {"a package", TestPackage(), kPackageValid},
      {"exactly the stub, total 46361", stub_only, kPackageValid},
      {"one byte short of the stub", cut, kPackageEmpty},
      {"one byte appended", appended, kPackageInvalid},
      {"65536 bytes appended", wrapped, kPackageInvalid},
      {"first offset wrong", retouched([](uint8_t* d) { WriteLe32(d + OffsetAt(1), 0); }), kPackageInvalid},
      {"a negative size", retouched([](uint8_t* d) { WriteLe32(d + SizeAt(2), -1); }), kPackageInvalid},
      {"an offset off by one",
       retouched([](uint8_t* d) { WriteLe32(d + OffsetAt(9), DirectoryOffset(d, 9) + 1); }), kPackageInvalid},
      {"last entry short of the end",
       retouched([](uint8_t* d) { WriteLe32(d + SizeAt(17), 12); }), kPackageInvalid},
      {"a directory key byte changed",
       [] {
         Bytes p = TestPackage();
         p[kStubEnd - kDirectoryKeyDistance] ^= 1;  // unscrambles the total's first byte wrong
         return p;
       }(),
       kPackageInvalid},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    EXPECT_EQ(c.state, Load(pc, c.file)) << c.what;
  }
}

TEST(PackageDirectory, SizeIsComparedInAll32Bits) {
  VirtualPc pc;
  Bytes file = TestPackage();
  int32_t size = static_cast<int32_t>(file.size());
  EXPECT_EQ(kPackageInvalid, Load(pc, file, size + 65536));
  EXPECT_EQ(kPackageInvalid, Load(pc, file, size - 65536));
  EXPECT_EQ(kPackageInvalid, Load(pc, file, -1));  // the own file not found by the search
  EXPECT_EQ(kPackageValid, Load(pc, file, size));
}

// A directory that describes a file of `size` bytes, the growth in entry 17.
Bytes ClaimingSize(int32_t size) {
  Bytes file = TestPackage();
  int32_t growth = size - static_cast<int32_t>(file.size());
  return Retouched(file, [&](uint8_t* d) {
    WriteLe32(d + kTotalAt, size);
    WriteLe32(d + SizeAt(17), DirectorySize(d, 17) + growth);
  });
}

// Past 37675151 bytes the extraction's gauge could not count the file.
TEST(PackageDirectory, NoLargerPackageThanTheGaugeCanCount) {
  ASSERT_EQ(37675151, kLargestPackage);
  struct Case {
    int32_t size;
    PackageState state;
  } cases[] = {
      {kLargestPackage, kPackageValid},
      {kLargestPackage + 1, kPackageInvalid},
      {40000000, kPackageInvalid},
      {2147483647, kPackageInvalid},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    EXPECT_EQ(c.state, Load(pc, ClaimingSize(c.size), c.size)) << c.size;
  }
}

// The reads that a load asks of the own file, as "count -> done".
std::vector<std::string> ReadsOf(const VirtualPc& pc, int16_t handle) {
  std::vector<std::string> reads;
  std::string prefix = "read " + std::to_string(handle) + " ";
  for (const std::string& line : pc.log())
    if (line.compare(0, prefix.size(), prefix) == 0) reads.push_back(line.substr(prefix.size()));
  return reads;
}

// The stub is never held whole: the directory, its keys and a piece for
// each entry key are read on their own.
TEST(PackageDirectory, OnlyTheDirectoryItsKeysAndTheEntryKeysAreRead) {
  VirtualPc pc;
  Bytes file = TestPackage();
  pc.PutFile(kOwnFile, AsText(file));
  int16_t handle = OpenHandle(Str(kOwnFile));
  ASSERT_EQ(kPackageValid, LoadPackageDirectory(handle, static_cast<int32_t>(file.size())));
  std::vector<std::string> reads = ReadsOf(pc, handle);
  ASSERT_EQ(2u + kEntryCount, reads.size());
  EXPECT_EQ("361 -> 361", reads[0]);
  EXPECT_EQ("361 -> 361", reads[1]);
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ("512 -> 512", reads[1 + n]) << n;
}

// Whichever read of the load fails, the file counts as too short.
TEST(PackageDirectory, AnyFailedReadIsEmpty) {
  int32_t size = static_cast<int32_t>(TestPackage().size());
  for (int nth = 1; nth <= 2 + kEntryCount; ++nth) {
    VirtualPc pc;
    pc.PutFile(kOwnFile, AsText(TestPackage()));
    int16_t handle = OpenHandle(Str(kOwnFile));
    pc.FailNth("read", nth);
    EXPECT_EQ(kPackageEmpty, LoadPackageDirectory(handle, size)) << nth;
    std::vector<std::string> reads = ReadsOf(pc, handle);
    ASSERT_EQ(static_cast<size_t>(nth), reads.size()) << "the load stops at the failed read";
    EXPECT_EQ(" -> 0", reads.back().substr(reads.back().size() - 5)) << nth;
  }
}

TEST(PackageDirectory, EntriesComeFromTheDirectoryAndNamesFromTheTable) {
  VirtualPc pc;
  Bytes file = Retouched(TestPackage(), [](uint8_t* d) { d[NameAt(1) + 1] = 'X'; });
  ASSERT_EQ(kPackageValid, Load(pc, file));
  int32_t offset = kStubBytes;
  for (int n = 1; n <= kEntryCount; ++n) {
    EXPECT_EQ(kSizes[n - 1], EntrySize(n)) << n;
    EXPECT_EQ(offset, EntryOffset(n)) << n;
    offset += kSizes[n - 1];
  }
  EXPECT_TRUE(Equal(EntryName(1), "KV.EXE"));  // not the retouched name column
  EXPECT_TRUE(Equal(EntryName(11), "USA-EAST.COS"));
  EXPECT_TRUE(Equal(EntryName(17), "KVHELP.IDX"));
  Bytes stub = TestStub();
  stub.resize(kStubEnd, 0);
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(EntryKey(stub.data(), n), EntryKey(n)) << n;
}

// Zero bytes at a key's start: the search goes on past them, across the
// pieces it reads, as far as the directory.
TEST(PackageDirectory, EntryKeysAreSearchedPastZeroBytes) {
  Bytes stub = TestStub();
  stub.resize(kStubEnd, 0);
  std::fill(stub.begin() + EntryKeyStart(5), stub.begin() + EntryKeyStart(5) + 1300, 0);
  std::fill(stub.begin() + EntryKeyStart(17), stub.end(), 0);
  stub[kStubEnd - 1] = 0x9D;  // the last byte that may key
  ASSERT_EQ(stub[EntryKeyStart(5) + 1300], EntryKey(stub.data(), 5));
  Bytes file = AssemblePackage(stub, TestPayloads(kSizes));
  VirtualPc pc;
  ASSERT_EQ(kPackageValid, Load(pc, file));
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_EQ(EntryKey(stub.data(), n), EntryKey(n)) << n;
  EXPECT_EQ(0x9D, EntryKey(17));
}

}  // namespace
}  // namespace kv
