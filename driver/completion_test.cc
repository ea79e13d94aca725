#include "driver/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "screens/progress_page.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

// Repeats the driver's list, which an unnamed namespace keeps out of reach. A name dropped there
// stays in the directory and fails the test; a name added there goes unnoticed unless it is also
// in kKeptFiles.
const std::vector<std::string> kOldProgramFiles = {
    "KV.EXE",       "KVMAILER.EXE", "KVMAILER.OVR", "KVEDIT.EXE",   "KVEDIT.OVR",   "KVUTIL.EXE",
    "KV00\xFF.131", "KV01\xFF.131", "KV02\xFF.131", "KV03\xFF.131", "KV04\xFF.131", "KV05\xFF.131",
    "KV00.131",     "KV01.131",     "KV02.131",     "KV03.131",     "KV04.131",     "KV05.131",
};
const std::vector<std::string> kObsoleteFiles = {
    "KV-1070Z.EXE", "DATABASE.DAT", "DATABASE.IX",  "KVNODEL.DAT",  "KVNODEL.IX",
    "KVQUEUE.DAT",  "KVQUEUE.IX",   "ORDER-KV.USA", "ORDER-KV.EUR", "ORDER-KV.AUS",
};
// Names close to those of the lists, which stay.
const std::vector<std::string> kKeptFiles = {
    "KV06.131", "KV06\xFF.131", "KVHELP.TXT", "KVNL.AUT", "KV.OVR", "KV-1070Z.ZIP", "ORDER-KV.TXT",
};

std::string In(const std::string& name) { return "C:\\KV\\" + name; }

class Completion : public FreshPcTest {
 protected:
  // A fresh PC whose current directory is the install directory C:\KV.
  void Reset() override {
    FreshPcTest::Reset();
    pc->MakeDirs("C:\\KV");
    // The driver deletes and renames by bare name, so the current directory decides which files it
    // touches.
    pc->SetCurrent("C:\\KV");
    // Small enough for the space test in RemoveOldRelease to pass: it asks for 1000 + 65536 =
    // 66536 bytes. The test of the shortage sets its own figure.
    TotalBytes = 1000;
  }
  void PutAll(const std::vector<std::string>& names) {
    for (const std::string& name : names) pc->PutFile(In(name), name);
  }
  // Hidden and system files are listed too, so the tests can see files that the driver's own
  // search passes over.
  std::vector<std::string> Left() const { return pc->List("C:\\KV"); }
  // The driver's empty line before the extraction leaves the cursor on row 1.
  void PageWithCursorOnRow1() {
    KitClearWindow();
    PutStr("page", 10, 40, kAttrValue);
    HideCursor();
    KitWriteLn("");
  }
};

// Takes its argument by value, so the caller's list keeps its order. The listing comes sorted,
// hence expected lists are sorted or written in that order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Before the extraction the old program files stay: each one goes only once
// what replaces it is on the disk.
TEST_F(Completion, RemoveOldReleaseDeletesNothing) {
  PutAll(kOldProgramFiles);
  PutAll(kKeptFiles);
  ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { RemoveOldRelease(); }));
  std::vector<std::string> all = kOldProgramFiles;
  all.insert(all.end(), kKeptFiles.begin(), kKeptFiles.end());
  EXPECT_EQ(Sorted(all), Left());
}

// After the extraction the old names that no file of the release took over
// are deleted, once the disk reset has put the new files on the disk; the
// rest of the eighteen are the new files by then, and stay. Without the
// disk reset nothing is deleted.
TEST_F(Completion, RemoveUnreplacedOldFilesDeletesTheRestOfTheEighteenAfterADiskReset) {
  const std::vector<std::string> kReplaced = {"KV.EXE",   "KVUTIL.EXE", "KV01.131",
                                              "KV03.131", "KV04.131",   "KV05.131"};
  for (bool reset_fails : {false, true}) {
    SCOPED_TRACE(reset_fails ? "disk reset fails" : "disk reset done");
    Reset();
    PutAll(kOldProgramFiles);
    PutAll(kKeptFiles);
    pc->SetAttr(In("KVEDIT.OVR"), kAttrArchive | kAttrReadOnly);
    if (reset_fails) pc->FailNth("diskreset", 1);
    size_t from = pc->log().size();
    ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { RemoveUnreplacedOldFiles(); }));
    std::vector<std::string> left = kKeptFiles;
    if (reset_fails) {
      left.insert(left.end(), kOldProgramFiles.begin(), kOldProgramFiles.end());
    } else {
      left.insert(left.end(), kReplaced.begin(), kReplaced.end());
      left.push_back("KVEDIT.OVR");  // read-only: the failure is passed over
    }
    EXPECT_EQ(Sorted(left), Left());
    ASSERT_LT(from, pc->log().size());
    EXPECT_EQ(0u, pc->log()[from].rfind("diskreset -> ", 0)) << pc->log()[from];
  }
}

// The credit is the one the install directory page left, not taken again.
TEST_F(Completion, RemoveOldReleaseStopsBeforeDeletingWhenSpaceIsShort) {
  // 300000 + 65536 bytes are needed and 100000 are free. Without credit 265536 are missing,
  // rounded up to 260k; with a credit of 250000 it is 15536, or 16k.
  struct Case {
    int32_t credit;
    std::string missing;
  } cases[] = {{0, "260"}, {250000, "16"}};
  for (const Case& c : cases) {
    Reset();
    PutAll(kOldProgramFiles);
    // At 400000 bytes this file would cover the shortfall if the credit were counted anew, and the
    // run would not stop.
    pc->PutFile(In("KV.EXE"), std::string(400000, 'o'));
    // Set after the files are put, so that the free space is exactly this figure when the step
    // runs.
    pc->SetFreeBytes('C', 100000);
    TotalBytes = 300000;
    CreditedBytes = c.credit;
    PageWithCursorOnRow1();
    EXPECT_EQ(200, pc->Run([] { RemoveOldRelease(); }));
    EXPECT_EQ(Sorted(kOldProgramFiles), Left());
    EXPECT_EQ(Padded("Insufficient disk space, an additional " + c.missing + "k is required.", 80),
              CellText(1, 0, 80));
    EXPECT_EQ("page", CellText(10, 40, 4));  // nothing cleared
    EXPECT_EQ(9, pc->cursor_start());        // still hidden
    EXPECT_EQ(2, pc->cursor_row());
  }
}

TEST_F(Completion, FixUpNodelist) {
  const std::string kRenamed = "--- NOTE: NODELIST.AUT renamed to KVNL.AUT";
  const std::string kDelete = "--- NOTE: NODELIST.AUT should be deleted";
  struct Case {
    const char* what;
    int nodelist_attr, kvnl_attr;  // -1: absent
    std::string note;
    std::vector<std::string> left;
  } cases[] = {
      {"old list only", kAttrArchive, -1, kRenamed, {"KVNL.AUT"}},
      {"both", kAttrArchive, kAttrArchive, kDelete, {"KVNL.AUT", "NODELIST.AUT"}},
      {"hidden old list", kAttrHidden, -1, "", {"NODELIST.AUT"}},
      {"system old list", kAttrSystem, -1, "", {"NODELIST.AUT"}},
      {"none", -1, -1, "", {}},
      {"new list only", -1, kAttrArchive, "", {"KVNL.AUT"}},
      // The note comes before the rename, whose failure is passed over.
      {"read-only old list", kAttrArchive | kAttrReadOnly, -1, kRenamed, {"NODELIST.AUT"}},
      {"hidden new list", kAttrArchive, kAttrHidden, kRenamed, {"KVNL.AUT", "NODELIST.AUT"}},
  };
  for (const Case& c : cases) {
    Reset();
    if (c.nodelist_attr >= 0) pc->PutFile(In("NODELIST.AUT"), "old", static_cast<uint8_t>(c.nodelist_attr));
    if (c.kvnl_attr >= 0) pc->PutFile(In("KVNL.AUT"), "new", static_cast<uint8_t>(c.kvnl_attr));
    PageWithCursorOnRow1();
    ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { FixUpNodelist(); })) << c.what;
    EXPECT_EQ(Padded(c.note, 80), CellText(1, 0, 80)) << c.what;
    // One note moves the cursor down one row; with no note it stays where the page left it.
    EXPECT_EQ(c.note.empty() ? 1 : 2, KitCursorRow()) << c.what;
    EXPECT_EQ(c.left, Left()) << c.what;
  }
  // The renamed file keeps its content.
  Reset();
  pc->PutFile(In("NODELIST.AUT"), "node list");
  ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { FixUpNodelist(); }));
  EXPECT_EQ("node list", pc->FileBytes(In("KVNL.AUT")));
}

TEST_F(Completion, RemoveObsoleteFilesDeletesItsTenNames) {
  PutAll(kObsoleteFiles);
  PutAll(kKeptFiles);
  // The new release brings files under some of these names, such as KV.EXE, so this later step
  // must leave them all alone.
  PutAll(kOldProgramFiles);
  pc->SetAttr(In("ORDER-KV.EUR"), kAttrArchive | kAttrReadOnly);
  ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { RemoveObsoleteFiles(); }));
  std::vector<std::string> left = kKeptFiles;
  left.insert(left.end(), kOldProgramFiles.begin(), kOldProgramFiles.end());
  left.push_back("ORDER-KV.EUR");
  EXPECT_EQ(Sorted(left), Left());
}

// Departure 13: on an upgrade the six data files go only when this run's
// export is still there, not empty and on the disk; otherwise they stay and
// a note says so. The other obsolete files go either way.
TEST_F(Completion, RemoveObsoleteFilesKeepsTheDataWithoutAnExport) {
  const std::vector<std::string> kData = {"DATABASE.DAT", "DATABASE.IX", "KVNODEL.DAT",
                                          "KVNODEL.IX",   "KVQUEUE.DAT", "KVQUEUE.IX"};
  const std::string kNote = "--- NOTE: configuration not exported, data files kept";
  struct Case {
    const char* what;
    char mode;
    bool exported;
    const char* export_file;  // KVARREL.AUT now, or null
    const char* fault;
    bool kept;
  } cases[] = {
      {"exported", '1', true, "cfg", nullptr, false},
      {"not exported", '1', false, "an earlier one", nullptr, true},
      {"exported, then gone", '1', true, nullptr, nullptr, true},
      {"exported, then emptied", '1', true, "", nullptr, true},
      {"exported, not on the disk", '1', true, "cfg", "durable", true},
      {"a fresh installation", '0', false, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    Reset();
    SCOPED_TRACE(c.what);
    PutAll(kObsoleteFiles);
    if (c.export_file) pc->PutFile(In("KVARREL.AUT"), c.export_file);
    if (c.fault) pc->FailNth(c.fault, 1);
    InstallMode = c.mode;
    ConfigExported = c.exported;
    PageWithCursorOnRow1();
    ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { RemoveObsoleteFiles(); }));
    std::vector<std::string> left = c.kept ? kData : std::vector<std::string>();
    if (c.export_file) left.push_back("KVARREL.AUT");
    EXPECT_EQ(Sorted(left), Left());
    EXPECT_EQ(Padded(c.kept ? kNote : "", 80), CellText(1, 0, 80));
  }
}

class Finish : public Completion {
 protected:
  // The progress page as the extraction leaves it, with marks on the frame's
  // inner rows 17 and 22 to show which lines go; the splash box left the
  // console attribute at bright white. The cursor is shown first, so that
  // hiding it is seen.
  int FinishAfterProgressPage(char mode) {
    InstallMode = mode;
    return pc->Run([] {
      ShowProgressScreen();
      PutStr("row 17", 17, 2, kAttrText);
      PutStr("row 22", 22, 2, kAttrText);
      KitTextAttr = KitMapColor(0x0F);
      ShowCursor();
      FinishInstallation();
    });
  }
  // Rows 20 to 24 blank but for the completion line's row (-1: none).
  void ExpectShortenedFrame(int line_row) {
    EXPECT_EQ("\xDA" "SOFTWARE INSTALLATION" "\xC4", CellText(2, 0, 23));
    EXPECT_EQ("\xDA" "INSTALLATION PROGRESS" "\xC4", CellText(12, 10, 23));
    // The inner box's lower right corner, on the last row above the deleted lines.
    EXPECT_EQ('\xD9', GetCell(17, 70));
    EXPECT_EQ("row 17", CellText(17, 2, 6));
    // Rows 18 to 21 went; row 22 came up to 18 and the lower edge to 19.
    EXPECT_EQ("\xB3 row 22" + std::string(71, ' ') + "\xB3", CellText(18, 0, 80));
    EXPECT_EQ("\xC0" + std::string(78, '\xC4') + "\xD9", CellText(19, 0, 80));
    for (int row = 20; row < 25; ++row) {
      if (row == line_row) continue;
      EXPECT_EQ(std::string(80, ' '), CellText(row, 0, 80)) << row;
    }
  }
};

TEST_F(Finish, FreshInstallationStuffsTheStartCommand) {
  ASSERT_EQ(VirtualPc::kReturned, FinishAfterProgressPage('0'));
  ExpectShortenedFrame(-1);
  EXPECT_EQ("The software is being installed.", CellText(5, 5, 32));
  EXPECT_EQ("KV\r", pc->stuffed());
  EXPECT_EQ(9, pc->cursor_start());
  // The driver's screen row 23, counted from 0.
  EXPECT_EQ(22, KitCursorRow());
  EXPECT_EQ(0, KitCursorCol());
}

TEST_F(Finish, UpgradeShowsTheCompletionLine) {
  struct Case {
    uint8_t adapter, kv_attr;
  } cases[] = {{3, 14}, {0, 15}};  // colour, monochrome
  for (const Case& c : cases) {
    Reset();
    // Set before anything is drawn, because KitMapColor turns 0Eh into 14 or 15 according to the
    // adapter.
    pc->SetAdapterType(c.adapter);
    ASSERT_EQ(VirtualPc::kReturned, FinishAfterProgressPage('1'));
    ExpectShortenedFrame(21);
    // The literal is split after \xE1 because the digits of 1070 would otherwise be read as part
    // of the hex escape.
    std::string line = "Upgrade to \xE1" "1070 is complete.  Type \"KV\" to run K'Varrel.";
    EXPECT_EQ(Padded(line, 80), CellText(21, 0, 80));
    EXPECT_TRUE(AllAttr(21, 0, 37, 15));
    // The text up to and including the opening quote fills columns 0 to 36, so KV stands in 37 and
    // 38 and the closing quote in 39.
    EXPECT_TRUE(AllAttr(21, 37, 2, c.kv_attr));
    EXPECT_TRUE(AllAttr(21, 39, static_cast<int>(line.size()) - 39, 15));
    EXPECT_EQ(6, pc->cursor_start());
    EXPECT_EQ(22, KitCursorRow());
    EXPECT_EQ(0, KitCursorCol());
    EXPECT_EQ(15, KitTextAttr);
    EXPECT_EQ("", pc->stuffed());
  }
}

}  // namespace
}  // namespace kv
