/*
 * Plays whole installer runs on a virtual PC and judges them by exit code, files, screen cells,
 * child commands and stuffed keys. A test first lays out the disk and queues the keys, because Run
 * carries RunInstaller through to its exit with no chance to step in. Run then hands back the exit
 * code, or kKeyboardEmpty when the program wants a key and none is left. The installer's globals
 * and the text cells outlive the run, so they are checked afterwards.
 */
#include "driver/run_installer.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"
#include "tests/support/test_package.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

const char kInstaller[] = "C:\\DL\\KV-1070Z.EXE";

// Gives every payload 100 bytes, so a size of 100 later tells a newly written file from an old
// one: "old program" has only 11.
Bytes SmallPackage() { return AssemblePackage(TestStub(), TestPayloads(std::vector<int32_t>(kEntryCount, 100))); }

// A PC with the installer in C:\DL, started from there.
void PlaceInstaller(VirtualPc& pc, const std::string& installer, uint8_t attr = kAttrArchive) {
  pc.PutFile(kInstaller, installer, attr);
  // The run takes its release directory from the current directory and looks for KVARREL.INS
  // there, so this decides both.
  pc.SetCurrent("C:\\DL");
  pc.SetProgram(kInstaller, 0);
}

// The checks run in a fixed order: parameters, opening the own file, its directory, disk space. A
// row must pass all checks before the one it aims at; the row with two faults, not openable and
// short, shows that the earlier one is reported.
TEST(RunInstaller, RefusalsEndTheRunBeforeAnyPage) {
  const std::string good = AsText(SmallPackage());
  Bytes wrapped = Retouched(SmallPackage(), [](uint8_t* dir) {
    // Adding exactly 65536 leaves the low 16 bits of the stored total unchanged, so only a
    // comparison of more than 16 bits can refuse this package.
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
    // Replaces the parameter count of 0 that PlaceInstaller has set.
    pc.SetProgram(kInstaller, c.params);
    pc.SetFreeBytes('C', c.free_bytes);
    if (c.fail_open) pc.FailNth("open", 1, true);
    EXPECT_EQ(200, pc.Run([] { RunInstaller(); })) << c.what;
    // The whole text is compared, so a run that went on past its first refusal and wrote a second
    // line would fail here.
    EXPECT_EQ(std::string(c.line) + "\r\n", pc.line_text()) << c.what;
    EXPECT_FALSE(pc.screen_shown()) << c.what;
  }
}

// StartUp reads the record before it looks at the parameter count, so both directories are already
// filled in when the run stops.
TEST(RunInstaller, ArgumentIsRefusedAfterTheRecordIsRead) {
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  pc.PutFile("C:\\DL\\KVARREL.INS", "C:\\REL\r\nC:\\KV\r\n");
  pc.SetProgram(kInstaller, 2);
  EXPECT_EQ(200, pc.Run([] { RunInstaller(); }));
  EXPECT_TRUE(Equal(ReleaseDir, "C:\\REL"));
  EXPECT_TRUE(Equal(TargetDir, "C:\\KV"));
  // The installer's own file is opened only in ValidatePackage, which a run refused in StartUp
  // never reaches, so its name must not turn up in the log.
  for (const std::string& line : pc.log()) EXPECT_EQ(std::string::npos, line.find("KV-1070Z")) << line;
}

TEST(RunInstaller, ValidPackageGoesOnToTheTitlePage) {
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  // No key is queued, so a run that passes every check stops at the first page that waits for one;
  // exit code 200 here would mean a refusal.
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, pc.Run([] { RunInstaller(); }));
  EXPECT_TRUE(pc.screen_shown());
  EXPECT_EQ("", pc.line_text());
}

// The keys of the whole road: a key on the title page, AGREE, Escape to skip
// the integrity test, and `target` with F10 on the install directory page.
void TypeTheRoad(VirtualPc& pc, const std::string& target) {
  pc.PushPause();
  pc.PushText("x");
  pc.PushPause();
  pc.PushText("agree\r\x1b");
  pc.PushPause();
  pc.PushText(target);
  pc.PushExtended(kScanF10);
}

TEST(RunInstaller, FreshInstallationWritesEveryFileAndStuffsTheStartCommand) {
  VirtualPc pc;
  Bytes package = SmallPackage();
  PlaceInstaller(pc, AsText(package));
  TypeTheRoad(pc, "c:\\kv");
  ASSERT_EQ(0, pc.Run([] { RunInstaller(); }));
  std::vector<Bytes> plain = TestPayloads(std::vector<int32_t>(kEntryCount, 100));
  for (int n = 1; n <= kEntryCount; ++n) {
    std::string path = "C:\\KV\\" + PayloadFileName(n);
    // Entries count from 1 and the vector from 0, hence n - 1.
    EXPECT_EQ(AsText(plain[n - 1]), pc.FileBytes(path)) << path;
    // Every file must carry the same fixed stamp, whatever its place in the package.
    EXPECT_EQ(0x18BD, pc.Date(path)) << path;
    EXPECT_EQ(0x8800, pc.Time(path)) << path;
  }
  // The record goes to the start directory as well as the install directory, and holds the path in
  // capitals although it was typed as c:\kv.
  EXPECT_EQ("C:\\DL\r\nC:\\KV\r\n", pc.FileBytes("C:\\DL\\KVARREL.INS"));
  EXPECT_EQ("C:\\DL\r\nC:\\KV\r\n", pc.FileBytes("C:\\KV\\KVARREL.INS"));
  EXPECT_EQ("KV\r", pc.stuffed());
  // The stuffed command KV has no path, so the run has to leave the install directory current for
  // it to be found there.
  EXPECT_EQ("C:\\KV", pc.Current());
  // The count starts at the package size less the offset of entry 1, so it reaches 0 only if the
  // extraction accounts for every byte from there to the end.
  EXPECT_EQ(0, RemainingBytes);
  EXPECT_EQ(std::string(80, ' '), CellText(20, 0, 80));
  EXPECT_EQ(std::string(80, ' '), CellText(24, 0, 80));
  // Row 19 keeps its first cell while row 20 is blank, so the clearing must not reach up into row
  // 19.
  EXPECT_EQ('\xC0', GetCell(19, 0));
  EXPECT_TRUE(pc.children().empty());
}

TEST(RunInstaller, UpgradeBacksUpAndTidiesAway) {
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  pc.PutFile("C:\\KV\\KV.EXE", "old program");
  pc.PutFile("C:\\KV\\KVUTIL.EXE", "old utility");
  pc.PutFile("C:\\KV\\KV02\xFF.131", "old overlay");
  pc.PutFile("C:\\KV\\DATABASE.DAT", "obsolete");
  pc.PutFile("C:\\KV\\NODELIST.AUT", "node list");
  pc.PutFile("C:\\KV\\OLD-CFG.ZIP", "an old backup");
  pc.PutFile("C:\\DOS\\COMMAND.COM", "shell");
  pc.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  // Stands in for the two child commands: the virtual PC runs no real program, so the files they
  // would leave are made here, and the state of the disk at that moment can be checked.
  pc.SetChildHook([](VirtualPc& pc, const std::string&, const std::string& tail) {
    if (tail.find("EXPORT") != std::string::npos) pc.PutFile("C:\\KV\\KVARREL.AUT", "exported");
    if (tail.find("PKZIP") != std::string::npos) {
      // PKZIP adds to an archive that exists, so the earlier backup has to be gone before it
      // starts.
      EXPECT_FALSE(pc.Exists("C:\\KV\\OLD-CFG.ZIP"));
      EXPECT_TRUE(pc.Exists("C:\\KV\\KV.EXE"));  // the old program is still there
      pc.PutFile("C:\\KV\\OLD-CFG.ZIP", "new backup");
    }
  });
  pc.PushPause();
  TypeTheRoad(pc, "C:\\KV");
  ASSERT_EQ(0, pc.Run([] { RunInstaller(); }));
  // ASSERT rather than EXPECT, since the next lines index both children.
  ASSERT_EQ(2u, pc.children().size());
  EXPECT_EQ("C:\\DOS\\COMMAND.COM|/c KV EXPORT KVARREL.AUT >NUL", pc.children()[0]);
  // The export has to come first: its KVARREL.AUT is among the *.AUT files packed here.
  EXPECT_EQ("C:\\DOS\\COMMAND.COM|/c PKZIP OLD-CFG.ZIP *.AUT *.DSI >NUL", pc.children()[1]);
  EXPECT_EQ("new backup", pc.FileBytes("C:\\KV\\OLD-CFG.ZIP"));
  EXPECT_FALSE(pc.Exists("C:\\KV\\KV02\xFF.131"));
  EXPECT_FALSE(pc.Exists("C:\\KV\\DATABASE.DAT"));
  EXPECT_EQ("node list", pc.FileBytes("C:\\KV\\KVNL.AUT"));
  // The 100 bytes show that the new program has taken the place of the 11-byte old one.
  EXPECT_EQ(100u, pc.FileBytes("C:\\KV\\KV.EXE").size());
  EXPECT_EQ(100u, pc.FileBytes("C:\\KV\\KVUTIL.EXE").size());
  EXPECT_EQ("--- NOTE: NODELIST.AUT renamed to KVNL.AUT", CellText(1, 0, 80).substr(0, 42));
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // digits 1070 would become part of \xE1.
  const std::string done = "Upgrade to \xE1" "1070 is complete.  Type \"KV\" to run K'Varrel.";
  EXPECT_EQ(done, CellText(21, 0, 80).substr(0, done.size()));
  // An upgrade stuffs no command, unlike a fresh installation; its last line tells the user what
  // to type instead.
  EXPECT_EQ("", pc.stuffed());
}

// Without an interpreter (as on Linux, as a rule) nothing is exported:
// the upgrade completes, the data files stay and a note says so.
TEST(RunInstaller, UpgradeWithoutAnExportKeepsTheDataFiles) {
  // Neither COMSPEC nor a COMMAND.COM is set up here, which is the only thing that keeps the
  // export from running. DATABASE.DAT, deleted in the upgrade with an export, must now survive,
  // while ORDER-KV.USA goes in spite of it.
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  pc.PutFile("C:\\KV\\KV.EXE", "old program");
  pc.PutFile("C:\\KV\\DATABASE.DAT", "the user's data");
  pc.PutFile("C:\\KV\\KVQUEUE.IX", "the user's queue");
  pc.PutFile("C:\\KV\\ORDER-KV.USA", "obsolete");
  pc.PutFile("C:\\KV\\NODELIST.AUT", "node list");
  TypeTheRoad(pc, "C:\\KV");
  ASSERT_EQ(0, pc.Run([] { RunInstaller(); }));
  EXPECT_EQ("the user's data", pc.FileBytes("C:\\KV\\DATABASE.DAT"));
  EXPECT_EQ("the user's queue", pc.FileBytes("C:\\KV\\KVQUEUE.IX"));
  EXPECT_FALSE(pc.Exists("C:\\KV\\ORDER-KV.USA"));
  EXPECT_EQ(100u, pc.FileBytes("C:\\KV\\KV.EXE").size());
  EXPECT_EQ(Padded("--- NOTE: NODELIST.AUT renamed to KVNL.AUT", 67), CellText(1, 0, 67));
  // The second note takes the next row, so it does not overwrite the one about the node list.
  EXPECT_EQ("--- NOTE: configuration not exported, data files kept", CellText(2, 0, 53));
  const std::string done = "Upgrade to \xE1" "1070 is complete.  Type \"KV\" to run K'Varrel.";
  EXPECT_EQ(done, CellText(21, 0, 80).substr(0, done.size()));
}

// A record that cannot be written (in either directory) is told on the
// screen; the installation itself is complete.
TEST(RunInstaller, ARecordThatCannotBeWrittenIsToldAndTheRunCompletes) {
  struct Case {
    const char* what;
    const char* in_the_way;  // a directory under the record's name
  } cases[] = {
      {"in the install directory", "C:\\KV\\KVARREL.INS"},
      {"in the start directory", "C:\\DL\\KVARREL.INS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualPc pc;
    PlaceInstaller(pc, AsText(SmallPackage()));
    // A directory of that name keeps a file from being created under it. In the first case this
    // also makes C:\KV exist beforehand, yet without an old program there the run still ends like
    // a fresh one, with KV stuffed.
    pc.MakeDirs(c.in_the_way);
    TypeTheRoad(pc, "c:\\kv");
    ASSERT_EQ(0, pc.Run([] { RunInstaller(); }));
    EXPECT_EQ(Padded("--- NOTE: KVARREL.INS could not be written", 67), CellText(1, 0, 67));
    EXPECT_EQ("KV\r", pc.stuffed());
    // The obstacle itself must be left alone, and no KVARREL.IN$ may stay behind in either
    // directory.
    EXPECT_TRUE(pc.IsDir(c.in_the_way));
    EXPECT_FALSE(pc.Exists("C:\\KV\\KVARREL.IN$"));
    EXPECT_FALSE(pc.Exists("C:\\DL\\KVARREL.IN$"));
  }
}

TEST(RunInstaller, FileThatCannotBeWrittenEndsTheRunUnfinished) {
  VirtualPc pc;
  PlaceInstaller(pc, AsText(SmallPackage()));
  // The read-only attribute makes this one entry fail. Install still tries all the others, then
  // exits with 200 before the old files are removed and before Finish, which is why the files
  // below survive.
  pc.PutFile("C:\\KV\\KV.EXE", "read-only program", kAttrReadOnly);
  pc.PutFile("C:\\KV\\KVEDIT.EXE", "a program that nothing replaces");
  pc.PutFile("C:\\KV\\ORDER-KV.USA", "obsolete");
  pc.PutFile("C:\\KV\\NODELIST.AUT", "node list");
  TypeTheRoad(pc, "C:\\KV");
  ASSERT_EQ(200, pc.Run([] { RunInstaller(); }));
  EXPECT_EQ("read-only program", pc.FileBytes("C:\\KV\\KV.EXE"));
  EXPECT_EQ(100u, pc.FileBytes("C:\\KV\\KVHELP.IDX").size());  // the others are written
  // Nothing of the previous release goes on a broken upgrade, and the new
  // KV.EXE that could not take its name is not left beside it.
  EXPECT_EQ("a program that nothing replaces", pc.FileBytes("C:\\KV\\KVEDIT.EXE"));
  EXPECT_FALSE(pc.Exists("C:\\KV\\KV-1070Z.$$$"));
  EXPECT_TRUE(pc.Exists("C:\\KV\\ORDER-KV.USA"));
  EXPECT_TRUE(pc.Exists("C:\\KV\\NODELIST.AUT"));
  // The record is written only in Finish, so a broken upgrade leaves none in the install
  // directory.
  EXPECT_FALSE(pc.Exists("C:\\KV\\KVARREL.INS"));
  EXPECT_EQ("--- ERROR: KV.EXE could not be written", CellText(1, 0, 80).substr(0, 38));
  EXPECT_EQ("", pc.stuffed());
}

}  // namespace
}  // namespace kv
