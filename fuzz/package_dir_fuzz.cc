// Arbitrary bytes as the installer's own file. The directory reader must give
// empty for a file shorter than the stub, valid exactly when the directory
// describes the file, and invalid otherwise; a valid package must extract
// every entry in full, unscrambled with its key.
//
// The first input byte picks the file's shape: the rest verbatim, or the
// rest as a plain directory and payload behind a program image (scrambled
// here as the packaging step does). Its upper bits pick zero padding at the
// end, so that entries of several blocks cost no input.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "package/extract.h"
#include "package/handles.h"
#include "package/package_dir.h"
#include "run/run_state.h"

namespace kv {
namespace {

const char kOwnFile[] = "C:\\KV-1070Z.EXE";

// A zero image (every key 0) is rare: each key search then runs to the end
// of the stub.
enum Shape { kVerbatim, kCodeImage, kZeroImage = 7, kShapes };
const size_t kPadding[32] = {0, 16383, 16384, 16385, 40000};

struct Entry {
  int64_t size, offset;
};

// Program bytes up to 32192, some of them zero so that the key search has to
// skip; the zero fill behind them. Made once: every input uses them.
const std::string& Image(int shape) {
  static const std::string zero(kStubEnd, '\0');
  static const std::string code = [] {
    std::string image = zero;
    for (int at = 0; at < 32192; ++at) image[at] = static_cast<char>(at * 131 + 7);
    return image;
  }();
  return shape == kCodeImage ? code : zero;
}

std::string OwnFile(const uint8_t* data, size_t size) {
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  int shape = data[0] % kShapes;
  if (shape == kVerbatim) return rest;
  if (shape != kZeroImage) shape = kCodeImage;
  std::string file = Image(shape) + rest + std::string(kPadding[data[0] >> 3], '\0');
  for (size_t at = kStubEnd; at < file.size() && at < size_t(kStubBytes); ++at)
    file[at] ^= file[at - kDirectoryKeyDistance];
  return file;
}

int64_t Le32(const std::string& file, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(file[at + i] ^ file[at + i - kDirectoryKeyDistance]);
  return static_cast<int32_t>(value);
}

// Read straight from the file's bytes, without the reader under test.
bool DescribesFile(const std::string& file, Entry entries[kEntryCount]) {
  bool sound = Le32(file, kStubEnd + kTotalAt) == int64_t(file.size());
  int64_t expected = kStubBytes;
  for (int n = 0; n < kEntryCount; ++n) {
    entries[n] = {Le32(file, kStubEnd + kSizesAt + 4 * n), Le32(file, kStubEnd + kOffsetsAt + 4 * n)};
    sound = sound && entries[n].size >= 0 && entries[n].offset == expected;
    expected += entries[n].size;
  }
  return sound && expected == int64_t(file.size());
}

void CheckAccessorsChain(int32_t file_size) {
  FUZZ_CHECK(EntryOffset(1) == kStubBytes);
  for (int n = 1; n <= kEntryCount; ++n) {
    FUZZ_CHECK(EntrySize(n) >= 0);
    int64_t end = int64_t(EntryOffset(n)) + EntrySize(n);
    FUZZ_CHECK(n == kEntryCount ? end == file_size : end == EntryOffset(n + 1));
  }
}

uint8_t KeyOf(const std::string& file, int n) {
  for (size_t at = 2048 + 613 * n; at < size_t(kStubEnd); ++at)
    if (file[at] != 0) return static_cast<uint8_t>(file[at]);
  return 0;
}

void CheckExtraction(VirtualPc& pc, const std::string& file, const Entry entries[kEntryCount]) {
  TotalBytes = static_cast<int32_t>(file.size());
  RemainingBytes = TotalBytes - kStubBytes;
  for (int n = 1; n <= kEntryCount; ++n) {
    FUZZ_CHECK(ExtractEntry(n));
    std::string expected = file.substr(entries[n - 1].offset, entries[n - 1].size);
    uint8_t key = KeyOf(file, n);
    for (char& c : expected) c ^= key;
    std::string path = "C:\\" + std::string(EntryName(n).s, EntryName(n).len);
    FUZZ_CHECK(pc.FileBytes(path) == expected);
    FUZZ_CHECK(pc.Date(path) == ReleaseStamp.date && pc.Time(path) == ReleaseStamp.time);
  }
  FUZZ_CHECK(RemainingBytes == 0);
}

void LoadAndCheck(VirtualPc& pc, const std::string& file) {
  int32_t size = static_cast<int32_t>(file.size());
  Entry entries[kEntryCount];
  PackageState expected = size < kStubBytes            ? kPackageEmpty
                          : DescribesFile(file, entries) ? kPackageValid
                                                         : kPackageInvalid;
  OwnHandle = OpenHandle(Str(kOwnFile));
  FUZZ_CHECK(OwnHandle >= 0);
  PackageState state = LoadPackageDirectory(OwnHandle, size);
  FUZZ_CHECK(state == kPackageValid || state == kPackageEmpty || state == kPackageInvalid);
  FUZZ_CHECK(state == expected);
  if (state == kPackageValid) {
    CheckAccessorsChain(size);
    CheckExtraction(pc, file, entries);
  }
  CloseHandle(OwnHandle);
  FUZZ_CHECK(pc.open_handles() == 0);
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string file = kv::OwnFile(data, size);
  kv::VirtualPc pc;
  pc.PutFile(kv::kOwnFile, file);
  FUZZ_CHECK(pc.Run([&] { kv::LoadAndCheck(pc, file); }) == kv::VirtualPc::kReturned);
  return 0;
}
