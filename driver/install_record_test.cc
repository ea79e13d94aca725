#include "driver/install_record.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/run_state.h"
#include "hosts/virtual_pc/virtual_pc.h"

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
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([] { WriteInstallRecord(); }));
  EXPECT_EQ("OLD\r\n", pc.FileBytes("C:\\KVARREL.INS"));
  EXPECT_EQ(0, pc.open_handles());
}

}  // namespace
}  // namespace kv
