#include "package/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/virtual_pc/virtual_pc.h"
#include "package/handles.h"
#include "package/package_dir.h"
#include "run/run_state.h"
#include "tests/support/test_package.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

const char kOwnFile[] = "C:\\DL\\KV-1070Z.EXE";
// Entry 2 is empty, entry 3 fills one block exactly, entry 4 needs two.
const std::vector<int32_t> kSizes = {10, 0, 16384, 16385, 700, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40000};

class Extraction : public ::testing::Test {
 protected:
  // The package as the installer's own file, its directory loaded, C:\KV
  // current and the gauge drawn: the state in which the driver extracts.
  void SetUp() override {
    pc_.reset();  // the old one puts back the services it replaced
    pc_ = std::make_unique<VirtualPc>();
    VirtualPc& pc = *pc_;
    payloads_ = TestPayloads(kSizes);
    Bytes package = AssemblePackage(TestStub(), payloads_);
    pc.PutFile(kOwnFile, AsText(package));
    pc.SetNow(0x2B21, 0x5C60);  // some other day: the stamp must not follow the clock
    OwnHandle = OpenHandle(Str(kOwnFile));
    TotalBytes = static_cast<int32_t>(package.size());
    ASSERT_EQ(kPackageValid, LoadPackageDirectory(OwnHandle, TotalBytes));
    RemainingBytes = TotalBytes - EntryOffset(1);
    pc.MakeDirs("C:\\KV");
    pc.SetCurrent("C:\\KV");
    KitInit();
    InitDisplay();
    KitClearWindow();
    DrawGauge("INSTALLATION PROGRESS");
  }

  std::string Path(int n) { return "C:\\KV\\" + std::string(EntryName(n).s, EntryName(n).len); }
  std::string Plain(int n) { return AsText(payloads_[n - 1]); }

  // Every entry in turn; the verdicts of entries 1 to 17 at [1] to [17].
  std::vector<bool> ExtractAll() {
    std::vector<bool> whole(kEntryCount + 1, false);
    for (int n = 1; n <= kEntryCount; ++n) whole[n] = ExtractEntry(n);
    return whole;
  }

  // The counts asked of the own file by one ExtractEntry.
  std::vector<int> ReadsOf(int n) {
    size_t from = pc().log().size();
    ExtractEntry(n);
    std::vector<int> counts;
    std::string prefix = "read " + std::to_string(OwnHandle) + " ";
    for (size_t i = from; i < pc().log().size(); ++i) {
      const std::string& line = pc().log()[i];
      if (line.compare(0, prefix.size(), prefix) == 0) counts.push_back(std::stoi(line.substr(prefix.size())));
    }
    return counts;
  }

  int Filled() {
    int count = 0;
    while (count < 57 && GetAttr(15, 12 + count) == MapAttr(kAttrEdit)) ++count;
    return count;
  }

  VirtualPc& pc() { return *pc_; }

  std::unique_ptr<VirtualPc> pc_;
  std::vector<Bytes> payloads_;
};

TEST_F(Extraction, WritesEveryEntryPlainStampedAndCountedOff) {
  std::vector<bool> whole = ExtractAll();
  for (int n = 1; n <= kEntryCount; ++n) {
    EXPECT_TRUE(whole[n]) << n;
    EXPECT_EQ(Plain(n), pc().FileBytes(Path(n))) << n;
    EXPECT_EQ(ReleaseStamp.date, pc().Date(Path(n))) << n;
    EXPECT_EQ(ReleaseStamp.time, pc().Time(Path(n))) << n;
  }
  EXPECT_EQ(0x18BD, ReleaseStamp.date);
  EXPECT_EQ(0x8800, ReleaseStamp.time);
  EXPECT_EQ(0, RemainingBytes);
  EXPECT_EQ(57, Filled());
  EXPECT_EQ(1, pc().open_handles());  // only the own file stays open
}

// A written file is dated through the handle that wrote it: its name is
// never opened again, so whatever another user put under it meanwhile is
// neither opened nor dated.
TEST_F(Extraction, NoFileIsOpenedAgainByNameToBeDated) {
  size_t from = pc().log().size();
  ExtractAll();
  for (size_t i = from; i < pc().log().size(); ++i)
    EXPECT_NE(0u, pc().log()[i].rfind("open ", 0)) << pc().log()[i];
}

TEST_F(Extraction, BlocksOf16384FixedByTheSize) {
  EXPECT_EQ(std::vector<int>({0}), ReadsOf(2));
  EXPECT_EQ(std::vector<int>({16384}), ReadsOf(3));
  EXPECT_EQ(std::vector<int>({16384, 1}), ReadsOf(4));
  EXPECT_EQ(std::vector<int>({16384, 16384, 7232}), ReadsOf(17));
  EXPECT_TRUE(pc().Exists(Path(2)));
  EXPECT_EQ("", pc().FileBytes(Path(2)));
  EXPECT_EQ(ReleaseStamp.date, pc().Date(Path(2)));
  EXPECT_EQ(ReleaseStamp.time, pc().Time(Path(2)));
}

TEST_F(Extraction, ReplacesAFileOfTheSameName) {
  pc().PutFile("C:\\KV\\kv04.131", std::string(5000, 'o'), kAttrArchive, 0x1000, 0);
  EXPECT_TRUE(ExtractEntry(5));
  EXPECT_EQ(Plain(5), pc().FileBytes(Path(5)));
  EXPECT_EQ(std::vector<std::string>({"kv04.131"}), pc().List("C:\\KV"));
  EXPECT_EQ(ReleaseStamp.date, pc().Date("C:\\KV\\kv04.131"));
}

TEST_F(Extraction, GaugeCountsTheStubAsDoneAndEndsFull) {
  int32_t stub_cells = kStubBytes * 57 / TotalBytes;
  ExtractEntry(2);  // nothing written: the fill of the start
  EXPECT_EQ(stub_cells, Filled());
  EXPECT_EQ(MapAttr(kAttrValue), GetAttr(15, 12 + stub_cells));
  ExtractEntry(4);
  EXPECT_EQ((kStubBytes + 16385) * 57 / TotalBytes, Filled());
  for (int n = 1; n <= kEntryCount; ++n) {
    if (n != 2 && n != 4) ExtractEntry(n);
  }
  EXPECT_EQ(57, Filled());
  EXPECT_EQ(112, GetAttr(15, 12 + 56));
  EXPECT_EQ(0, RemainingBytes);
}

// A failed file never takes the entry's name: a file that was there (or
// nothing) stays under it untouched, the temporary goes, and the other
// entries are still written.
TEST_F(Extraction, AFailedFileIsReportedAndLeavesTheOldOneUnderItsName) {
  const uint16_t kOlder = 0x1000;
  struct Case {
    const char* what;
    const char* operation;  // fails on its nth call from the start of the extraction
    int nth;
    int failed;             // the entry that must report false
    int older_attr;         // an older file of that entry's name in the way, or -1
    int32_t lost;           // bytes written for the failed entry that went with its temporary
  } cases[] = {
      {"read-only file in the way", "", 0, 5, kAttrReadOnly | kAttrArchive, 700},
      {"create fails", "create", 5, 5, -1, 0},
      {"create fails over an older file", "create", 5, 5, kAttrArchive, 0},
      {"second block of entry 4 not written", "write", 5, 4, -1, 16384},
      {"second block of entry 4 not written over an older file", "write", 5, 4, kAttrArchive, 16384},
      {"second block of entry 4 not read over an older file", "read", 5, 4, kAttrArchive, 16384},
      {"gathered writes lost over an older file", "commit", 5, 5, kAttrArchive, 700},
      {"not dated over an older file", "settime", 5, 5, kAttrArchive, 700},
      {"not put on the disk over an older file", "durable", 5, 5, kAttrArchive, 700},
      {"not renamed over an older file", "replace", 5, 5, kAttrArchive, 700},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    bool older_in_the_way = c.older_attr >= 0;
    if (older_in_the_way) pc().PutFile(Path(c.failed), "old", static_cast<uint8_t>(c.older_attr), kOlder, 0);
    if (*c.operation) pc().FailNth(c.operation, c.nth);
    int32_t remaining = RemainingBytes;
    std::vector<bool> whole = ExtractAll();
    int32_t written = 0;
    for (int n = 1; n <= kEntryCount; ++n) {
      EXPECT_EQ(n != c.failed, whole[n]) << "entry " << n;
      if (n == c.failed) continue;
      EXPECT_EQ(Plain(n), pc().FileBytes(Path(n))) << "entry " << n;
      written += static_cast<int32_t>(Plain(n).size());
    }
    EXPECT_EQ(older_in_the_way, pc().Exists(Path(c.failed)));
    if (older_in_the_way) {
      EXPECT_EQ("old", pc().FileBytes(Path(c.failed)));
      EXPECT_EQ(kOlder, pc().Date(Path(c.failed)));
      EXPECT_EQ(c.older_attr, pc().Attr(Path(c.failed)));
    }
    EXPECT_FALSE(pc().Exists("C:\\KV\\KV-1070Z.$$$"));
    EXPECT_EQ(remaining - RemainingBytes, written + c.lost);
    EXPECT_EQ(1, pc().open_handles());
  }
}

// Each entry is written under the one temporary name, known whole, dated
// and on the disk before it is renamed over its own name: an older file
// there is never cut, and goes only by that rename.
TEST_F(Extraction, EachFileIsDurableUnderItsTemporaryNameBeforeItReplacesTheOld) {
  pc().PutFile(Path(1), "old KV.EXE");
  size_t from = pc().log().size();
  EXPECT_TRUE(ExtractEntry(1));
  std::vector<std::string> calls;
  for (size_t i = from; i < pc().log().size(); ++i) {
    std::string line = pc().log()[i];
    std::string operation = line.substr(0, line.find(' '));
    if (operation == "create" || operation == "durable" || operation == "replace" || operation == "delete")
      calls.push_back(line);
    else if (operation == "commit" || operation == "settime" || operation == "close")
      calls.push_back(operation);
  }
  const std::string temp = "KV-1070Z.$$$";
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("create " + temp + " -> ", calls[0].substr(0, calls[0].rfind(' ') + 1));
  calls.erase(calls.begin());
  EXPECT_EQ(std::vector<std::string>({"commit", "settime", "close", "durable " + temp + " -> 0",
                                      "replace " + temp + " KV.EXE -> 0"}),
            calls);
  EXPECT_EQ(Plain(1), pc().FileBytes(Path(1)));
  EXPECT_EQ(std::vector<std::string>({"KV.EXE"}), pc().List("C:\\KV"));
}

TEST_F(Extraction, AShortReadStillTakesEveryBlockStep) {
  pc().FailNth("read", 4);  // the first block of entry 4
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(ExtractEntry(n));
  // What the temporary held when it was closed, before it was removed.
  std::string closed;
  pc().SetCallHook([&](VirtualPc& p) {
    if (p.log().back().rfind("close ", 0) == 0 && p.Exists("C:\\KV\\KV-1070Z.$$$"))
      closed = p.FileBytes("C:\\KV\\KV-1070Z.$$$");
  });
  EXPECT_EQ(std::vector<int>({16384, 1}), ReadsOf(4));
  pc().SetCallHook(nullptr);
  // The failed read did not move the own file: the second step takes the
  // entry's first byte, one reason why such a file must not pass as whole.
  EXPECT_EQ(std::string(1, static_cast<char>(payloads_[3][0])), closed);
  EXPECT_FALSE(pc().Exists(Path(4)));
  EXPECT_FALSE(pc().Exists("C:\\KV\\KV-1070Z.$$$"));
}

// The whole file's room is asked for once, right after the create and
// before the first write, and only for a file that was created; the file is
// committed before it is dated.
TEST_F(Extraction, RoomIsReservedOnceBeforeTheFirstWriteOfACreatedFile) {
  pc().FailNth("create", 5);
  size_t from = pc().log().size();
  ExtractAll();
  std::vector<std::string> calls;  // per create: the calls on its handle up to the close
  std::string handle;
  for (size_t i = from; i < pc().log().size(); ++i) {
    const std::string& line = pc().log()[i];
    std::istringstream words(line);
    std::string operation, on, count;
    words >> operation >> on >> count;
    if (operation == "create") {
      handle = line.substr(line.rfind(' ') + 1);
      calls.emplace_back();
    } else if (!handle.empty() && on == handle) {
      calls.back() += operation == "reserve" ? "reserve " + count + " " : operation + " ";
      if (operation == "close") handle.clear();
    }
  }
  ASSERT_EQ(static_cast<size_t>(kEntryCount), calls.size());
  for (int n = 1; n <= kEntryCount; ++n) {
    int blocks = std::max(1, (kSizes[n - 1] + 16383) / 16384);
    std::string expected = n == 5 ? "" : "reserve " + std::to_string(kSizes[n - 1]) + " ";
    for (int b = 0; b < blocks; ++b) expected += "write ";
    if (n != 5) expected += "commit settime ";  // known whole, then dated, on the same handle
    EXPECT_EQ(expected + "close ", calls[n - 1]) << n;
  }
}

// The room is a hint: without it every file is still written whole.
TEST_F(Extraction, AFailedReserveChangesNothing) {
  pc().FailNth("reserve", 1, true);
  std::vector<bool> whole = ExtractAll();
  for (int n = 1; n <= kEntryCount; ++n) {
    EXPECT_TRUE(whole[n]) << n;
    EXPECT_EQ(Plain(n), pc().FileBytes(Path(n))) << n;
    EXPECT_EQ(ReleaseStamp.date, pc().Date(Path(n))) << n;
  }
  EXPECT_EQ(kEntryCount, pc().faults_injected());
  EXPECT_EQ(0, RemainingBytes);
}

// A file the host could not date is no release file: it is reported as not
// written (the run then ends with its error line), and never takes the
// name, under which the older file stays.
TEST_F(Extraction, AFailedStampFailsTheFileAndLeavesTheOldOne) {
  pc().PutFile(Path(1), "old", kAttrArchive, 0x1000, 0);
  pc().FailNth("settime", 1);
  EXPECT_FALSE(ExtractEntry(1));
  EXPECT_EQ("old", pc().FileBytes(Path(1)));
  EXPECT_EQ(0x1000, pc().Date(Path(1)));
  EXPECT_FALSE(pc().Exists("C:\\KV\\KV-1070Z.$$$"));
  EXPECT_EQ(1, pc().open_handles());
}

}  // namespace
}  // namespace kv
