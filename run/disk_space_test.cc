#include "run/disk_space.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

const int32_t kInstaller = 1941202;

struct Outcome {
  int exit_code;
  std::string screen_line;  // the console's first row
};

// Runs the start-up use of the test in the current directory of `pc`.
Outcome Check(VirtualPc& pc, int32_t size) {
  KitInit();
  int code = pc.Run([&] {
    CreditExistingFiles();
    CheckDiskSpace(size, kStopAtCursor);
  });
  std::string row;
  for (int c = 0; c < 80; ++c) row += static_cast<char>(TextBuffer[c * 2]);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return {code, row};
}

TEST(DiskSpace, Verdicts) {
  struct Case {
    const char* what;
    int32_t free_bytes;
    int32_t kv_exe_size;  // an old KV.EXE in the directory, 0 for none
    int expected_exit;
    const char* line;
  } cases[] = {
      {"equality passes", kInstaller + 65536, 0, VirtualPc::kReturned, ""},
      {"one byte short", kInstaller + 65535, 0, 200,
       "Insufficient disk space, an additional 1k is required."},
      {"free 100000", 100000, 0, 200, "Insufficient disk space, an additional 1863k is required."},
      {"a credited KV.EXE makes up the shortfall", kInstaller + 65536 - 9977, 9977,
       VirtualPc::kReturned, ""},
      {"the largest free space does not wrap", 2147483647, 9977, VirtualPc::kReturned, ""},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    pc.SetFreeBytes('C', c.free_bytes);
    if (c.kv_exe_size) pc.PutFile("C:\\KV.EXE", std::string(c.kv_exe_size, 'k'));
    pc.SetFreeBytes('C', c.free_bytes);
    Outcome out = Check(pc, kInstaller);
    EXPECT_EQ(c.expected_exit, out.exit_code) << c.what;
    EXPECT_EQ(c.line, out.screen_line) << c.what;
  }
}

TEST(DiskSpace, CreditCountsOnlyVisibleFilesOfTheList) {
  VirtualPc pc;
  pc.PutFile("C:\\KV.EXE", std::string(100, 'a'), kAttrReadOnly);
  pc.PutFile("C:\\KVEDIT.EXE", std::string(10, 'a'), kAttrHidden);
  pc.MakeDirs("C:\\KVMAILER.EXE");
  pc.PutFile("C:\\KV01\xFF.131", std::string(1000, 'a'));
  pc.PutFile("C:\\KV05\xFF.131", std::string(20000, 'a'));
  pc.PutFile("C:\\KV05.131", std::string(3, 'a'));
  pc.PutFile("C:\\KVHELP.TXT", std::string(50000, 'a'));  // replaced, but not on the list
  CreditExistingFiles();
  EXPECT_EQ(100 + 1000 + 20000 + 3, CreditedBytes);
}

// An old file is worth what deleting it frees: a sparse KV.EXE of 2 GB, or
// one with a second name, must not let an upgrade remove the old release
// on a disk that cannot take the new one.
TEST(DiskSpace, CreditIsWhatDeletingFrees) {
  VirtualPc pc;
  pc.SetFreeBytes('C', 100000);
  pc.PutFile("C:\\KV.EXE", std::string(5000, 'k'));
  pc.SetFreedByDelete("C:\\KV.EXE", 4096);
  pc.PutFile("C:\\KVEDIT.EXE", std::string(7000, 'e'));
  pc.SetFreedByDelete("C:\\KVEDIT.EXE", 0);
  pc.SetFreeBytes('C', 100000);
  Outcome out = Check(pc, kInstaller);
  EXPECT_EQ(4096, CreditedBytes);
  EXPECT_EQ(200, out.exit_code);
  EXPECT_EQ("Insufficient disk space, an additional 1859k is required.", out.screen_line);
}

TEST(DiskSpace, ClearedScreenStopShowsTheCursor) {
  VirtualPc pc;
  pc.SetFreeBytes('C', 1000);
  KitInit();
  KitClearWindow();
  KitWriteLn("page text");
  EXPECT_EQ(200, pc.Run([] { CheckDiskSpace(kInstaller, kStopOnClearedScreen); }));
  std::string row;
  for (int c = 0; c < 9; ++c) row += static_cast<char>(TextBuffer[c * 2]);
  EXPECT_EQ("Insuffici", row);
  EXPECT_EQ(6, pc.cursor_start());
  EXPECT_EQ(7, pc.cursor_end());
}

}  // namespace
}  // namespace kv
