#include "driver/run_installer.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/run_state.h"
#include "package/test_package.h"
#include "platform/virtual_pc.h"

namespace kv {
namespace {

const char kInstaller[] = "C:\\DL\\KV-1070Z.EXE";

Bytes SmallPackage() { return AssemblePackage(TestStub(), TestPayloads(std::vector<int32_t>(kEntryCount, 100))); }

// A PC with the installer in C:\DL, started from there.
void PlaceInstaller(VirtualPc& pc, const std::string& installer, uint8_t attr = kAttrArchive) {
  pc.PutFile(kInstaller, installer, attr);
  pc.SetCurrent("C:\\DL");
  pc.SetProgram(kInstaller, 0);
}

TEST(RunInstaller, RefusalsEndTheRunBeforeAnyPage) {
  const std::string good = AsText(SmallPackage());
  Bytes wrapped = Retouched(SmallPackage(), [](uint8_t* dir) {
    WriteLe32(dir + kTotalAt, DirectoryTotal(dir) + 65536);
  });
  struct Case {
    const char* what;
    std::string file;
    int params = 0;
    uint8_t attr = kAttrArchive;
    bool fail_open = false;
    int32_t free_bytes = 10000000;
    const char* line;
  } cases[] = {
      {"an argument", good, 1, kAttrArchive, false, 10000000, "No parameters are applicable"},
      {"own file not openable", good, 0, kAttrArchive, true, 10000000, "Unable to open release file"},
      {"not openable and short: only the open", good.substr(0, 100), 0, kAttrArchive, true,
       10000000, "Unable to open release file"},
      {"one byte short of the stub", good.substr(0, kStubBytes - 1), 0, kAttrArchive, false,
       10000000, "Release file empty"},
      {"a byte appended", good + "x", 0, kAttrArchive, false, 10000000, "Release file invalid"},
      {"a byte missing", good.substr(0, good.size() - 1), 0, kAttrArchive, false, 10000000,
       "Release file invalid"},
      {"sizes 65536 apart", AsText(wrapped), 0, kAttrArchive, false, 10000000,
       "Release file invalid"},
      {"a hidden installer", good, 0, kAttrHidden, false, 10000000, "Release file invalid"},
      {"a full disk", good, 0, kAttrArchive, false, 1000,
       "Insufficient disk space, an additional 110k is required."},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    PlaceInstaller(pc, c.file, c.attr);
    pc.SetProgram(kInstaller, c.params);
    pc.SetFreeBytes('C', c.free_bytes);
    if (c.fail_open) pc.FailNth("open", 1, true);
    EXPECT_EQ(200, pc.Run([] { RunInstaller(); })) << c.what;
    EXPECT_EQ(std::string(c.line) + "\r\n", pc.line_text()) << c.what;
    EXPECT_FALSE(pc.screen_shown()) << c.what;
  }
}

TEST(RunInstaller, ArgumentIsRefusedAfterTheRecordIsRead) {
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  pc.PutFile("C:\\DL\\KVARREL.INS", "C:\\REL\r\nC:\\KV\r\n");
  pc.SetProgram(kInstaller, 2);
  EXPECT_EQ(200, pc.Run([] { RunInstaller(); }));
  EXPECT_TRUE(Equal(ReleaseDir, "C:\\REL"));
  EXPECT_TRUE(Equal(TargetDir, "C:\\KV"));
  for (const std::string& line : pc.log()) EXPECT_EQ(std::string::npos, line.find("KV-1070Z")) << line;
}

TEST(RunInstaller, ValidPackageGoesOnToTheTitlePage) {
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, pc.Run([] { RunInstaller(); }));
  EXPECT_TRUE(pc.screen_shown());
  EXPECT_EQ("", pc.line_text());
}

}  // namespace
}  // namespace kv
