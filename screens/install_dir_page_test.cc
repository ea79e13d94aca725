#include "screens/install_dir_page.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

bool AnyLogged(const VirtualPc& pc, const std::string& head) {
  for (const std::string& line : pc.log())
    if (line.rfind(head, 0) == 0) return true;
  return false;
}

std::string Record(const std::string& release, const std::string& target) {
  return release + "\r\n" + target + "\r\n";
}

// Each case runs on a PC of its own, started from C:\DL.
class InstallDirPage : public FreshPcTest {
 protected:
  void Reset() override {
    FreshPcTest::Reset();
    ReleaseDir = Str("C:\\DL");
    CreditedBytes = -1;
    pc->MakeDirs("C:\\DL");
    pc->SetCurrent("C:\\DL");
  }
  // The page throws away the keys waiting when it is drawn; these follow.
  int Ask(const Keys& keys) {
    pc->PushPause();
    PushKeys(*pc, keys);
    return pc->Run([this] { result = AskInstallDir(); });
  }
  char result = '?';
};

TEST_F(InstallDirPage, LayoutAndKeysTypedEarlier) {
  TargetDir = Str("C:\\KV");
  pc->PushText("x\x1b");  // typed before the page: dropped
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({}));
  const ShownText lines[] = {
      {0, 0, 14, "INSTALLATION: F10"},
      {0, 17, 3, "-Continue, "},
      {0, 28, 14, "ESC"},
      {0, 31, 3, "-Cancel"},
      {0, 72, 7, "K'Varrel"},
      {1, 67, 7, "\xE1" "1070/Install"},
      {2, 1, 3, "SOFTWARE INSTALLATION"},
      {6, 5, 3, "K'Varrel will be installed in the specified directory."},
      {15, 11, 3, "DIRECTORY TO INSTALL K'VARREL"},
      {17, 12, 112, "C:\\KV"},
  };
  ExpectShown(lines);
  EXPECT_EQ('\xDA', GetCell(15, 10));
  EXPECT_EQ('\xD9', GetCell(19, 69));
  EXPECT_EQ('\xC0', GetCell(23, 0));
  EXPECT_EQ(Padded("C:\\KV", 56), DirectoryField());
  EXPECT_TRUE(AllAttr(17, 12, 56, 112));
  EXPECT_EQ(std::string(72, ' '), MessageLine());
  EXPECT_EQ(0u, pc->keys_left());
}

// Keys other than F10 and Escape normalise the field and editing goes on;
// nothing is made, written or changed.
TEST_F(InstallDirPage, OtherKeysOnlyNormalise) {
  struct Case {
    Keys keys;
    const char* dir;
  } cases[] = {
      {{"c:\\kv\\ ", kEnter}, "C:\\KV"},
      {{"C:\\KV_", kF1}, "C:\\KV"},
      {{"c:\\kv__  ", kUp}, "C:\\KV"},
      {{"c:\\kv\\\\", kPgDn}, "C:\\KV\\"},
      {{"c:\\", kCtrlY}, "C:"},
  };
  for (const Case& c : cases) {
    Reset();
    EXPECT_EQ(VirtualPc::kKeyboardEmpty, Ask(c.keys)) << c.dir;
    EXPECT_EQ(c.dir, AsString(TargetDir));
    EXPECT_EQ(Padded(c.dir, 56), DirectoryField());
    EXPECT_TRUE(AllAttr(17, 12, 56, 112)) << c.dir;
    EXPECT_FALSE(AnyLogged(*pc, "create")) << c.dir;
    EXPECT_FALSE(AnyLogged(*pc, "mkdir")) << c.dir;
    EXPECT_FALSE(AnyLogged(*pc, "chdir")) << c.dir;
    EXPECT_EQ("C:\\DL", pc->Current());
  }
}

TEST_F(InstallDirPage, NormalisedDirectoryIsMadeAndBecomesCurrent) {
  ASSERT_EQ(VirtualPc::kReturned, Ask({"c:\\kv\\ ", kF10}));
  EXPECT_EQ('0', result);
  EXPECT_EQ("C:\\KV", AsString(TargetDir));
  EXPECT_EQ(Padded("C:\\KV", 56), DirectoryField());
  EXPECT_TRUE(AllAttr(17, 12, 56, 14));  // the page stays, no longer edited
  EXPECT_TRUE(pc->IsDir("C:\\KV"));
  EXPECT_EQ("C:\\KV", pc->Current());
  EXPECT_EQ(Record("C:\\DL", "C:\\KV"), pc->FileBytes("C:\\DL\\KVARREL.INS"));
  EXPECT_FALSE(pc->Exists("C:\\KV\\KVARREL.INS"));
  EXPECT_TRUE(pc->List("C:\\KV").empty());  // the test file is gone
  EXPECT_EQ(std::string(72, ' '), MessageLine());
  EXPECT_EQ(0, CreditedBytes);
}

TEST_F(InstallDirPage, LongRecordDirectoryIsCutByTheField) {
  std::string dir = "C:\\" + std::string(60, 'T');
  TargetDir = Str(dir.c_str());
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({}));
  EXPECT_EQ(dir.substr(0, 56), DirectoryField());
  EXPECT_EQ(dir, AsString(TargetDir));  // untouched until the editor ends
  Reset();
  TargetDir = Str(dir.c_str());
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({kEnter}));
  EXPECT_EQ(dir.substr(0, 56), AsString(TargetDir));
}

// The test file goes into the root of the current drive; the change of
// directory does nothing, so the installation goes where the run started.
TEST_F(InstallDirPage, EmptyFieldInstallsIntoTheCurrentDirectory) {
  ASSERT_EQ(VirtualPc::kReturned, Ask({kF10}));
  EXPECT_EQ('0', result);
  EXPECT_TRUE(AnyLogged(*pc, "create \\TE$T.$$$ -> "));
  EXPECT_FALSE(AnyLogged(*pc, "mkdir"));
  EXPECT_FALSE(AnyLogged(*pc, "chdir"));
  EXPECT_FALSE(AnyLogged(*pc, "drive"));
  EXPECT_EQ("C:\\DL", pc->Current());
  EXPECT_FALSE(pc->Exists("C:\\TE$T.$$$"));
  EXPECT_EQ(Record("C:\\DL", ""), pc->FileBytes("C:\\DL\\KVARREL.INS"));
}

// C:\ becomes C:, which tests the root of C but only selects the drive: the
// installation goes into the directory current on C.
TEST_F(InstallDirPage, DriveAloneSelectsTheDriveAndKeepsItsDirectory) {
  pc->AddDrive('D', 5000000);
  pc->MakeDirs("D:\\START");
  pc->SetCurrent("D:\\START");
  pc->PutFile("C:\\DL\\KV.EXE", std::string(1234, 'x'));
  ASSERT_EQ(VirtualPc::kReturned, Ask({"c:\\", kF10}));
  EXPECT_EQ("C:", AsString(TargetDir));
  EXPECT_TRUE(Logged(*pc, "create C:\\TE$T.$$$ -> 5"));
  EXPECT_FALSE(AnyLogged(*pc, "chdir"));
  EXPECT_EQ("C:\\DL", pc->Current());
  EXPECT_EQ(1234, CreditedBytes);
  EXPECT_EQ('1', result);
  EXPECT_EQ(Record("C:\\DL", "C:"), pc->FileBytes("D:\\START\\KVARREL.INS"));
}

TEST_F(InstallDirPage, DirectoryThatCannotBeMadeShowsTheErrorLine) {
  // One level only: the parents are missing. The second fills the field, so
  // its error line is cut at 72 columns.
  std::string longer = "C:\\N\\" + std::string(51, 'L');
  struct Case {
    Keys keys;
    std::string dir;
  } cases[] = {
      {{"c:\\new\\sub", kF10}, "C:\\NEW\\SUB"},
      {{longer.c_str(), kF10}, longer},
  };
  for (const Case& c : cases) {
    Reset();
    EXPECT_EQ(VirtualPc::kKeyboardEmpty, Ask(c.keys)) << c.dir;
    EXPECT_EQ(c.dir, AsString(TargetDir));
    EXPECT_EQ(Padded("ERROR: \"" + c.dir + " cannot be created", 72), MessageLine());
    EXPECT_TRUE(AllAttr(21, 5, 72, 14));
    EXPECT_EQ(' ', GetCell(21, 77));
    EXPECT_TRUE(AllAttr(17, 12, 56, 112)) << c.dir;  // editing goes on
    EXPECT_TRUE(AnyLogged(*pc, "mkdir " + c.dir + " -> ")) << c.dir;
    EXPECT_FALSE(pc->Exists(c.dir)) << c.dir;
    EXPECT_EQ(Record("C:\\DL", c.dir), pc->FileBytes("C:\\DL\\KVARREL.INS")) << c.dir;
    EXPECT_EQ("C:\\DL", pc->Current());
  }
}

TEST_F(InstallDirPage, CorrectedDirectoryBlanksTheErrorLine) {
  // C:\NEW\SUB fails; C:\NEW over it and four deletes leave C:\NEW.
  ASSERT_EQ(VirtualPc::kReturned,
            Ask({"c:\\new\\sub", kF10, "C:\\NEW", kDel, kDel, kDel, kDel, kF10}));
  EXPECT_EQ("C:\\NEW", AsString(TargetDir));
  EXPECT_EQ(std::string(72, ' '), MessageLine());
  EXPECT_EQ("C:\\NEW", pc->Current());
  EXPECT_EQ(Record("C:\\DL", "C:\\NEW"), pc->FileBytes("C:\\DL\\KVARREL.INS"));
}

// The record goes where the run started until an F10 has changed the
// directory: here the first F10 changes to C:\KV although nothing can be
// created there, and the second writes the record into C:\KV.
// A directory that cannot take a file is never made current: the record of
// the next F10 still goes where the installer started.
TEST_F(InstallDirPage, ARefusedDirectoryNeverBecomesCurrent) {
  pc->PutFile("C:\\KV\\TE$T.$$$", "", kAttrArchive | kAttrReadOnly);
  ASSERT_EQ(VirtualPc::kReturned, Ask({"C:\\KV", kF10, "C:\\KW", kF10}));
  EXPECT_EQ(Record("C:\\DL", "C:\\KW"), pc->FileBytes("C:\\DL\\KVARREL.INS"));
  EXPECT_FALSE(pc->Exists("C:\\KV\\KVARREL.INS"));
  EXPECT_FALSE(pc->Exists("C:\\KW\\KVARREL.INS"));
  EXPECT_EQ("C:\\KW", pc->Current());
  EXPECT_EQ(std::string(72, ' '), MessageLine());
}

// The directory passed the test but is gone when it is to become current
// (renamed, or replaced by a file, in between): the page refuses it and
// stays, and nothing is credited or written in the start directory's stead.
TEST_F(InstallDirPage, ADirectoryThatCannotBeEnteredIsRefused) {
  pc->MakeDirs("C:\\KV");
  pc->PutFile("C:\\DL\\KV.EXE", std::string(777, 'k'));  // the start directory's, never credited
  pc->FailNth("chdir", 1);
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({"C:\\KV", kF10}));
  EXPECT_EQ("C:\\DL", pc->Current());
  EXPECT_EQ(Padded("ERROR: \"C:\\KV cannot be created", 72), MessageLine());
}

// Only a search that finds no KV.EXE makes a fresh installation; any other
// failure of it could hide a release whose configuration must be saved.
// A KV.EXE that the host refuses (another user's in a folder that others
// may write) is no earlier installation to export from: the directory is
// refused like one that cannot take a file, and is not made current; the
// next F10, once the host finds the KV.EXE, goes on.
TEST_F(InstallDirPage, ARefusedKvExeRefusesTheDirectory) {
  pc->PutFile("C:\\KV\\KV.EXE", "previous release");
  TargetDir = Str("C:\\KV");
  pc->FailNth("find", 1);  // the page's first search is for KV.EXE
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, Ask({kF10}));
  EXPECT_EQ(Padded("ERROR: \"C:\\KV\\KV.EXE\" cannot be used", 72), MessageLine());
  EXPECT_EQ("C:\\DL", pc->Current());
  EXPECT_EQ(Record("C:\\DL", "C:\\KV"), pc->FileBytes("C:\\DL\\KVARREL.INS"));  // every F10 writes it
  EXPECT_FALSE(pc->Exists("C:\\KV\\KVARREL.INS"));
  EXPECT_EQ(VirtualPc::kReturned, Ask({kF10}));
  EXPECT_EQ('1', result);
  EXPECT_EQ("C:\\KV", pc->Current());
}

TEST_F(InstallDirPage, AFailedSearchForKvExeIsAnUpgrade) {
  auto run = [&](int failing_find) {
    Reset();
    pc->MakeDirs("C:\\KV");
    TargetDir = Str("C:\\KV");
    if (failing_find) pc->FailNth("find", failing_find);
    EXPECT_EQ(VirtualPc::kReturned, Ask({kF10}));
    int finds = 0;
    for (const std::string& line : pc->log()) finds += line.rfind("find ", 0) == 0;
    return finds;
  };
  int last = run(0);  // the search for KV.EXE is the page's last
  EXPECT_EQ('0', result);
  run(last);
  EXPECT_EQ('1', result);
}

TEST_F(InstallDirPage, FreshOrUpgradeByKvExe) {
  struct Case {
    const char* what;
    bool present;
    uint8_t attr;
    char mode;
  } cases[] = {
      {"none", false, 0, '0'},
      {"normal", true, kAttrArchive, '1'},
      {"read-only", true, kAttrArchive | kAttrReadOnly, '1'},
      {"hidden", true, kAttrArchive | kAttrHidden, '0'},
      {"system", true, kAttrSystem, '0'},
  };
  for (const Case& c : cases) {
    Reset();
    pc->MakeDirs("C:\\KV");
    if (c.present) pc->PutFile("C:\\KV\\KV.EXE", "old", c.attr);
    pc->PutFile("C:\\DL\\KV.EXE", "start dir");  // not where the installation goes
    TargetDir = Str("C:\\KV");
    EXPECT_EQ(VirtualPc::kReturned, Ask({kF10})) << c.what;
    EXPECT_EQ(c.mode, result) << c.what;
  }
  Reset();
  pc->MakeDirs("C:\\KV\\KV.EXE");  // a directory of that name
  TargetDir = Str("C:\\KV");
  EXPECT_EQ(VirtualPc::kReturned, Ask({kF10}));
  EXPECT_EQ('0', result);
}

// A refused directory changes neither the drive nor the directory; the
// credit is taken where the installer still is.
TEST_F(InstallDirPage, ARefusedDirectoryLeavesDriveAndDirectory) {
  pc->AddDrive('D', 5000000);
  pc->PutFile("D:\\KV.EXE", std::string(777, 'k'));
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({"d:\\no\\sub", kF10}));
  EXPECT_EQ("C:\\DL", pc->Current());
  EXPECT_EQ(0, CreditedBytes);
  EXPECT_EQ(Padded("ERROR: \"D:\\NO\\SUB cannot be created", 72), MessageLine());
  EXPECT_EQ(Record("C:\\DL", "D:\\NO\\SUB"), pc->FileBytes("C:\\DL\\KVARREL.INS"));
}

// The installer of 300000 bytes needs 365536 with 100000 free, less the few
// bytes of the record; the credit of the install directory counts.
TEST_F(InstallDirPage, DiskSpaceOfTheInstallDirectory) {
  struct Case {
    int old_kv_size;
    int result;
  } cases[] = {{0, 200}, {265000, 200}, {270000, VirtualPc::kReturned}};
  for (const Case& c : cases) {
    Reset();
    pc->PutFile("C:\\KV-1070Z.EXE", std::string(300000, 'i'));
    pc->SetFreeBytes('C', 100000);
    pc->MakeDirs("C:\\KV");
    if (c.old_kv_size) pc->PutFile("C:\\KV\\KV.EXE", std::string(c.old_kv_size, 'o'));
    TargetDir = Str("C:\\KV");
    EXPECT_EQ(c.result, Ask({kF10})) << c.old_kv_size;
    EXPECT_EQ(Record("C:\\DL", "C:\\KV"), pc->FileBytes("C:\\DL\\KVARREL.INS"));
    if (c.result != 200) continue;
    std::string missing = c.old_kv_size ? "1" : "260";
    std::string line = "Insufficient disk space, an additional " + missing + "k is required.";
    EXPECT_EQ(Padded(line, 80), CellText(0, 0, 80)) << c.old_kv_size;
    for (int row = 1; row < 25; ++row) EXPECT_EQ(std::string(80, ' '), CellText(row, 0, 80));
    EXPECT_EQ(6, pc->cursor_start());
    EXPECT_EQ(1, pc->cursor_row());
  }
}

TEST_F(InstallDirPage, EscapeCancels) {
  for (const Keys& keys : {Keys{kEsc}, Keys{"c:\\kv", kEsc}, Keys{"c:\\a\\b", kF10, kEsc}}) {
    Reset();
    EXPECT_EQ(0, Ask(keys));
    EXPECT_EQ(Padded("K'Varrel installation cancelled.", 80), CellText(0, 0, 80));
    EXPECT_EQ(std::string(80, ' '), CellText(1, 0, 80));
    EXPECT_EQ(6, pc->cursor_start());
    EXPECT_FALSE(pc->Exists("C:\\KV"));
  }
}

TEST_F(InstallDirPage, CreationTest) {
  pc->MakeDirs("C:\\KV");
  pc->PutFile("C:\\RO\\TE$T.$$$", "", kAttrArchive | kAttrReadOnly);
  struct Case {
    const char* dir;
    bool can;
  } cases[] = {{"C:\\KV", true}, {"C:\\NONE", false}, {"C:\\RO", false}, {"", true}, {"C:", true}};
  for (const Case& c : cases) EXPECT_EQ(c.can, CanCreateIn(Str(c.dir))) << c.dir;
  EXPECT_TRUE(pc->List("C:\\KV").empty());
  EXPECT_FALSE(pc->Exists("C:\\TE$T.$$$"));
  EXPECT_EQ(0, pc->open_handles());
  // A delete that fails leaves the file, and the answer is still yes.
  pc->FailNth("delete", 1);
  EXPECT_TRUE(CanCreateIn(Str("C:\\KV")));
  EXPECT_TRUE(pc->Exists("C:\\KV\\TE$T.$$$"));
}

}  // namespace
}  // namespace kv
