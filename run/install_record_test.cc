#include "run/install_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"

namespace kv {
namespace {

std::string S(const PStr& p) { return std::string(p.s, p.len); }

// Reads the record as at start-up, where the release directory is the start
// directory C:\START and no install directory is known.
void ReadRecordFromStart() {
  ReleaseDir = Str("C:\\START");
  TargetDir.len = 0;
  ReadInstallRecord();
}

TEST(InstallRecord, ReadsLinesAsAPlainTextReader) {
  const std::string long_line(300, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::string release, target;
  } cases[] = {
      {"two lines", "C:\\DL\r\nC:\\KV\r\n", "C:\\DL", "C:\\KV"},
      {"one line", "C:\\DL\r\n", "C:\\DL", ""},
      {"no line end", "C:\\DL", "C:\\DL", ""},
      {"empty first line", "\r\nC:\\KV\r\n", "", "C:\\KV"},
      {"empty file", "", "C:\\START", ""},
      {"300 characters", long_line + "\r\nC:\\KV\r\n", std::string(255, 'x'), "C:\\KV"},
      {"CR alone", "C:\\DL\rC:\\KV\r", "C:\\DL", "C:\\KV"},
      {"LF alone inside", "C:\\DL\nC:\\KV\r\n", "C:\\DL\nC:\\KV", ""},
      {"Ctrl-Z ends the file", "C:\\DL\r\n\x1a" "C:\\KV\r\n", "C:\\DL", ""},
      {"third line ignored", "A\r\nB\r\nC\r\n", "A", "B"},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    pc.PutFile("C:\\KVARREL.INS", c.bytes);
    ReadRecordFromStart();
    EXPECT_EQ(c.release, S(ReleaseDir)) << c.what;
    EXPECT_EQ(c.target, S(TargetDir)) << c.what;
    EXPECT_EQ(0, pc.open_handles()) << c.what;
  }
}

TEST(InstallRecord, AbsentRecordChangesNothing) {
  VirtualPc pc;
  ReadRecordFromStart();
  EXPECT_EQ("C:\\START", S(ReleaseDir));
  EXPECT_EQ("", S(TargetDir));
}

// Read as a plain reader does, never through a link, and a read-only
// record is read like any other.
TEST(InstallRecord, IsReadWithoutLinksAndEvenWhenReadOnly) {
  VirtualPc pc;
  pc.PutFile("C:\\KVARREL.INS", "C:\\DL\r\nC:\\KV\r\n", kAttrArchive | kAttrReadOnly);
  ReadRecordFromStart();
  EXPECT_EQ("C:\\DL", S(ReleaseDir));
  EXPECT_EQ("C:\\KV", S(TargetDir));
  EXPECT_EQ("open KVARREL.INS nolink -> 5", pc.log().front());
  EXPECT_EQ(0, pc.open_handles());
}

// A read that fails ends the record: no later read may start it over and
// put its first line, or the rest of it, into the second.
TEST(InstallRecord, AFailedReadEndsTheRecord) {
  const std::string long_line(600, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    int failing_read;
    std::string release, target;
  } cases[] = {
      {"the first read", "C:\\REL\r\nC:\\KV\r\n", 1, "C:\\START", ""},
      {"a read inside the first line", long_line + "\r\nC:\\KV\r\n", 2, std::string(255, 'x'), ""},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    pc.PutFile("C:\\KVARREL.INS", c.bytes);
    pc.FailNth("read", c.failing_read);
    ReadRecordFromStart();
    EXPECT_EQ(c.release, S(ReleaseDir)) << c.what;
    EXPECT_EQ(c.target, S(TargetDir)) << c.what;
    EXPECT_EQ(0, pc.open_handles()) << c.what;
  }
}

TEST(InstallRecord, WritesTwoLinesWithCrLf) {
  VirtualPc pc;
  pc.PutFile("C:\\KVARREL.INS", "an older and much longer record\r\n");
  ReleaseDir = Str("C:\\DL");
  TargetDir = Str("C:\\KV");
  WriteInstallRecord();
  EXPECT_EQ("C:\\DL\r\nC:\\KV\r\n", pc.FileBytes("C:\\KVARREL.INS"));
}

TEST(InstallRecord, RecordThatCannotBeCreatedIsSkipped) {
  VirtualPc pc;
  pc.PutFile("C:\\KVARREL.INS", "OLD\r\n", kAttrReadOnly);
  ReleaseDir = Str("C:\\DL");
  TargetDir = Str("C:\\KV");
  bool written = true;
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([&] { written = WriteInstallRecord(); }));
  EXPECT_FALSE(written);
  EXPECT_EQ("OLD\r\n", pc.FileBytes("C:\\KVARREL.INS"));
  EXPECT_EQ(0, pc.open_handles());
  EXPECT_EQ((std::vector<std::string>{"KVARREL.INS"}), pc.List("C:\\"));
}

// The new record is made under a name of its own, writable by its owner
// alone, put on the disk and renamed over the old one in one step: the old
// record goes only once the new one is whole on the disk.
TEST(InstallRecord, IsWrittenAsideMadeDurableAndRenamedOver) {
  VirtualPc pc;
  pc.PutFile("C:\\KVARREL.INS", "an older and much longer record\r\n");
  ReleaseDir = Str("C:\\DL");
  TargetDir = Str("C:\\KV");
  bool written = false;
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([&] { written = WriteInstallRecord(); }));
  EXPECT_TRUE(written);
  EXPECT_EQ("C:\\DL\r\nC:\\KV\r\n", pc.FileBytes("C:\\KVARREL.INS"));
  EXPECT_EQ((std::vector<std::string>{"KVARREL.INS"}), pc.List("C:\\"));
  auto at = [&](const std::string& line) {
    return std::find(pc.log().begin(), pc.log().end(), line) - pc.log().begin();
  };
  EXPECT_LT(at("create KVARREL.IN$ owner -> 5"), at("durable KVARREL.IN$ -> 0"));
  EXPECT_LT(at("durable KVARREL.IN$ -> 0"), at("replace KVARREL.IN$ KVARREL.INS -> 0"));
  EXPECT_LT(at("replace KVARREL.IN$ KVARREL.INS -> 0"), static_cast<long>(pc.log().size()));
}

// A failure at any step, a power cut at any moment: the old record stays
// whole, and no temporary file is left.
TEST(InstallRecord, AFailureNeverLeavesLessThanThereWas) {
  const std::string kOld = "C:\\OLD\r\nC:\\KV\r\n", kNew = "C:\\DL\r\nC:\\KV\r\n";
  for (const char* fault : {"create", "write", "commit", "durable", "replace"}) {
    for (int n : {1, 2, 3}) {
      VirtualPc pc;
      pc.PutFile("C:\\KVARREL.INS", kOld);
      ReleaseDir = Str("C:\\DL");
      TargetDir = Str("C:\\KV");
      pc.FailNth(fault, n);
      bool written = true;
      ASSERT_EQ(VirtualPc::kReturned, pc.Run([&] { written = WriteInstallRecord(); }));
      if (pc.faults_injected() == 0) break;
      SCOPED_TRACE(std::string(fault) + " #" + std::to_string(n));
      EXPECT_FALSE(written);
      EXPECT_EQ(kOld, pc.FileBytes("C:\\KVARREL.INS"));
      EXPECT_EQ((std::vector<std::string>{"KVARREL.INS"}), pc.List("C:\\"));
      EXPECT_EQ(0, pc.open_handles());
    }
  }
  for (bool journal_committed : {false, true}) {
    for (int cut = 1;; ++cut) {
      VirtualPc pc;
      pc.PutFile("C:\\KVARREL.INS", kOld);
      ReleaseDir = Str("C:\\DL");
      TargetDir = Str("C:\\KV");
      // The record as the cut leaves it, read at once; the write then goes
      // on over that disk to whatever end it finds.
      int calls = 0;
      std::string record = "not cut";
      pc.SetCallHook([&](VirtualPc& p) {
        if (++calls != cut) return;
        p.Crash(journal_committed);
        record = p.FileBytes("C:\\KVARREL.INS");
      });
      ASSERT_EQ(VirtualPc::kReturned, pc.Run([] { WriteInstallRecord(); }));
      if (record == "not cut") break;
      EXPECT_TRUE(record == kOld || record == kNew)
          << "cut after call " << cut << (journal_committed ? ", journal committed" : "") << ": [" << record << "]";
    }
  }
}

TEST(InstallRecord, ADirectoryInTheWayIsNoRecord) {
  VirtualPc pc;
  pc.MakeDirs("C:\\KVARREL.INS");
  bool written = true;
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([&] { written = WriteInstallRecord(); }));
  EXPECT_FALSE(written);
  EXPECT_TRUE(pc.IsDir("C:\\KVARREL.INS"));
  EXPECT_EQ((std::vector<std::string>{"KVARREL.INS"}), pc.List("C:\\"));
}

}  // namespace
}  // namespace kv
