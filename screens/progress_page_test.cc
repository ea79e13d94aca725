#include "screens/progress_page.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

const char kComspec[] = "C:\\DOS\\COMMAND.COM";
const char kExportLine[] = "Your current configuration is being exported.";
const char kUpgradeLine[] = "The software is being upgraded to version \xE1" "1070.";

// What a child saw when it ran.
struct ChildView {
  std::string shown_row5;  // the terminal's row 5 while it ran
  bool old_archive;        // OLD-CFG.ZIP still there
  std::string dir;
};

class ProgressPage : public FreshPcTest {
 protected:
  // A fresh PC in C:\KV with the previous release, an old backup archive
  // and an interpreter.
  void Reset() override {
    FreshPcTest::Reset();
    views.clear();
    pc->MakeDirs("C:\\KV");
    pc->SetCurrent("C:\\KV");
    pc->PutFile("C:\\KV\\KV.EXE", "previous release");
    pc->PutFile("C:\\KV\\OLD-CFG.ZIP", "old backup");
    pc->PutFile(kComspec, "interpreter");
    pc->SetChildHook([this](VirtualPc& p, const std::string&, const std::string&) {
      views.push_back({p.ScreenLine(5), p.Exists("C:\\KV\\OLD-CFG.ZIP"), p.Current()});
      p.SetCursorShape(6, 7);  // a child may leave the cursor shown
    });
  }
  int Show(char mode) {
    InstallMode = mode;
    return pc->Run([] { ShowProgressScreen(); });
  }
  void ExpectFrameAndGauge() {
    EXPECT_EQ("INSTALLATION: Please wait!", CellText(0, 0, 26));
    EXPECT_TRUE(AllAttr(0, 0, 14, 14));
    EXPECT_TRUE(AllAttr(0, 14, 12, 3));
    EXPECT_EQ("K'Varrel", CellText(0, 72, 8));
    EXPECT_EQ("\xDA" "SOFTWARE INSTALLATION" "\xC4", CellText(2, 0, 23));
    EXPECT_EQ('\xD9', GetCell(23, 79));
    EXPECT_EQ("\xDA" "INSTALLATION PROGRESS" "\xC4", CellText(12, 10, 23));
    EXPECT_EQ('\xD9', GetCell(17, 70));
    EXPECT_EQ("0%           25%           50%           75%         100%", CellText(14, 12, 57));
    EXPECT_EQ('\xFE', GetCell(15, 12));
    EXPECT_EQ('\xF9', GetCell(15, 13));
    EXPECT_EQ('\xFE', GetCell(15, 68));
    EXPECT_TRUE(AllAttr(15, 12, 57, 14));  // empty
    EXPECT_EQ(9, pc->cursor_start());
  }
  std::vector<ChildView> views;
};

TEST_F(ProgressPage, FreshInstallationRunsNoChild) {
  pc->SetEnv("COMSPEC", kComspec);
  ASSERT_EQ(VirtualPc::kReturned, Show('0'));
  EXPECT_EQ("The software is being installed." + std::string(41, ' '), CellText(5, 5, 73));
  EXPECT_TRUE(AllAttr(5, 5, 32, 3));
  ExpectFrameAndGauge();
  EXPECT_TRUE(pc->children().empty());
  EXPECT_EQ("old backup", pc->FileBytes("C:\\KV\\OLD-CFG.ZIP"));
}

TEST_F(ProgressPage, UpgradeExportsThenBacksUp) {
  for (char mode : {'1', '7'}) {
    Reset();
    pc->SetEnv("COMSPEC", kComspec);
    ASSERT_EQ(VirtualPc::kReturned, Show(mode));
    std::vector<std::string> expected = {
        std::string(kComspec) + "|/c KV EXPORT KVARREL.AUT >NUL",
        std::string(kComspec) + "|/c PKZIP OLD-CFG.ZIP *.AUT *.DSI >NUL",
    };
    EXPECT_EQ(expected, pc->children()) << mode;
    ASSERT_EQ(2u, views.size());
    ASSERT_EQ(80u, views[0].shown_row5.size()) << "nothing shown before the child";
    // The export line was on the terminal while the export ran.
    EXPECT_EQ(kExportLine, views[0].shown_row5.substr(5, sizeof kExportLine - 1));
    EXPECT_TRUE(views[0].old_archive);
    EXPECT_FALSE(views[1].old_archive);  // set aside, so that the archive is made afresh
    EXPECT_EQ("C:\\KV", views[0].dir);
    EXPECT_EQ("C:\\KV", views[1].dir);
    // The longer upgrade line covers the export line entirely.
    EXPECT_EQ(kUpgradeLine + std::string(25, ' '), CellText(5, 5, 73));
    EXPECT_TRUE(AllAttr(5, 5, 48, 3));
    ExpectFrameAndGauge();
  }
}

// No new backup can be made, so the user's earlier one stays.
TEST_F(ProgressPage, NoChildWithoutARunnableInterpreter) {
  for (const char* comspec : {"", "C:\\DOS\\MISSING.COM", "C:\\DOS"}) {
    Reset();
    if (*comspec) pc->SetEnv("COMSPEC", comspec);  // else absent
    ASSERT_EQ(VirtualPc::kReturned, Show('1'));
    EXPECT_TRUE(pc->children().empty()) << comspec;
    EXPECT_EQ("old backup", pc->FileBytes("C:\\KV\\OLD-CFG.ZIP")) << comspec;
    for (const std::string& line : pc->log()) EXPECT_NE(0u, line.rfind("delete", 0)) << line;
    EXPECT_EQ(kUpgradeLine, CellText(5, 5, 48));
    ExpectFrameAndGauge();
  }
}

// The earlier archive stands aside while the archiver runs and goes only
// when a new one is there: an archiver that made nothing, or an
// interpreter that could not run it, leaves it in place.
TEST_F(ProgressPage, TheOldArchiveGoesOnlyWhenANewOneAppeared) {
  struct Case {
    const char* what;
    const char* made;  // what the archiver leaves as A.ZIP, or null
    const char* fault;
    const char* expected;
  } cases[] = {
      {"a new archive", "new", nullptr, "new"},
      {"no archive made", nullptr, nullptr, "old"},
      {"the child cannot start", "new", "execute", "old"},
      {"the old one cannot stand aside", "added to", "rename", "added to"},
      {"an empty archive", "", nullptr, "old"},
      {"the new one cannot be put on the disk", "new", "durable", "old"},
  };
  for (const Case& c : cases) {
    Reset();
    pc->SetEnv("COMSPEC", kComspec);
    pc->PutFile("C:\\KV\\A.ZIP", "old");
    pc->SetChildHook([&](VirtualPc& p, const std::string&, const std::string& tail) {
      if (c.made) p.PutFile("C:\\KV\\A.ZIP", c.made);
    });
    if (c.fault) pc->FailNth(c.fault, 1);
    ASSERT_EQ(VirtualPc::kReturned, pc->Run([] { RunPkzip("A.ZIP", "*.Y *.Z"); })) << c.what;
    EXPECT_EQ(c.expected, pc->FileBytes("C:\\KV\\A.ZIP")) << c.what;
    std::vector<std::string> left = {"A.ZIP", "KV.EXE", "OLD-CFG.ZIP"};  // nothing stays aside
    EXPECT_EQ(left, pc->List("C:\\KV")) << c.what;
  }
}

// Departure 13: the data files may go only when this run's export left a
// configuration that is not empty and is on the disk. An earlier
// KVARREL.AUT stands aside meanwhile and comes back, before the backup
// runs, when the export made none.
TEST_F(ProgressPage, OnlyThisRunsExportCountsAsExported) {
  struct Case {
    const char* what;
    const char* comspec;  // null: unset
    const char* old;      // an earlier KVARREL.AUT, or null
    const char* made;     // what the export writes, or null
    const char* fault;
    bool exported;
    const char* left;  // KVARREL.AUT afterwards, null: none
  } cases[] = {
      {"an export", kComspec, nullptr, "new", nullptr, true, "new"},
      {"an export over an earlier one", kComspec, "old", "new", nullptr, true, "new"},
      {"COMSPEC unset", nullptr, nullptr, "new", nullptr, false, nullptr},
      {"COMSPEC names no program", "C:\\DOS\\MISSING.COM", "old", "new", nullptr, false, "old"},
      {"the child cannot start", kComspec, "old", "new", "execute", false, "old"},
      {"the child ends before writing", kComspec, nullptr, nullptr, nullptr, false, nullptr},
      {"an earlier one, none made", kComspec, "old", nullptr, nullptr, false, "old"},
      {"an empty file", kComspec, nullptr, "", nullptr, false, ""},
      {"an empty file over an earlier one", kComspec, "old", "", nullptr, false, "old"},
      {"the new one cannot be put on the disk", kComspec, "old", "new", "durable", false, "old"},
  };
  for (const Case& c : cases) {
    Reset();
    SCOPED_TRACE(c.what);
    if (c.comspec) pc->SetEnv("COMSPEC", c.comspec);
    if (c.old) pc->PutFile("C:\\KV\\KVARREL.AUT", c.old);
    if (c.fault) pc->FailNth(c.fault, 1);
    std::vector<std::string> at_backup;  // KVARREL.AUT as the archiver found it
    pc->SetChildHook([&](VirtualPc& p, const std::string&, const std::string& tail) {
      if (tail.find(" EXPORT ") != std::string::npos) {
        EXPECT_FALSE(p.Exists("C:\\KV\\KVARREL.AUT"));  // the earlier one stands aside
        if (c.made) p.PutFile("C:\\KV\\KVARREL.AUT", c.made);
      } else {
        at_backup.push_back(p.Exists("C:\\KV\\KVARREL.AUT") ? p.FileBytes("C:\\KV\\KVARREL.AUT") : "none");
      }
    });
    ASSERT_EQ(VirtualPc::kReturned, Show('1'));
    EXPECT_EQ(c.exported, ConfigExported);
    EXPECT_EQ(c.left != nullptr, pc->Exists("C:\\KV\\KVARREL.AUT"));
    if (c.left) {
      EXPECT_EQ(c.left, pc->FileBytes("C:\\KV\\KVARREL.AUT"));
    }
    EXPECT_FALSE(pc->Exists("C:\\KV\\KVARREL.$$$"));
    if (!at_backup.empty()) {
      EXPECT_EQ(c.left ? c.left : "none", at_backup[0]);
    }
    EXPECT_EQ(kUpgradeLine, CellText(5, 5, 48));
  }
}

// The export runs the KV.EXE of the install directory: none that can be
// found, none run.
TEST_F(ProgressPage, NoExportWithoutAKvExeToRun) {
  pc->SetEnv("COMSPEC", kComspec);
  pc->SetAttr("C:\\KV\\KV.EXE", kAttrHidden);  // not found, as another user's is not
  ASSERT_EQ(VirtualPc::kReturned, Show('1'));
  std::vector<std::string> expected = {std::string(kComspec) + "|/c PKZIP OLD-CFG.ZIP *.AUT *.DSI >NUL"};
  EXPECT_EQ(expected, pc->children());
  EXPECT_FALSE(ConfigExported);
}

// An entry that cannot be removed under a name a child writes stops the
// upgrade before any child runs, and nothing is deleted or set aside.
TEST_F(ProgressPage, ANameThatCannotBeMadeSafeStopsBeforeAnyChild) {
  struct Case {
    const char* what;
    const char* dir;    // a directory of that name, or null
    const char* fault;  // or the host refuses to clear it
    const char* line;
  } cases[] = {
      {"a directory KVARREL.AUT", "C:\\KV\\KVARREL.AUT", nullptr, "--- ERROR: KVARREL.AUT could not be removed"},
      {"a directory OLD-CFG.ZIP", nullptr, nullptr, "--- ERROR: OLD-CFG.ZIP could not be removed"},
      {"KVARREL.AUT refused", nullptr, "clear", "--- ERROR: OLD-CFG.ZIP could not be removed"},
  };
  for (const Case& c : cases) {
    Reset();
    SCOPED_TRACE(c.what);
    pc->SetEnv("COMSPEC", kComspec);
    pc->PutFile("C:\\KV\\DATABASE.DAT", "data");
    if (c.dir) {
      pc->MakeDirs(c.dir);
    } else if (!c.fault) {
      pc->Delete(Str("C:\\KV\\OLD-CFG.ZIP"));
      pc->MakeDirs("C:\\KV\\OLD-CFG.ZIP");
    }
    if (c.fault) pc->FailNth(c.fault, 1);
    std::vector<std::string> before = pc->List("C:\\KV");
    EXPECT_EQ(200, Show('1'));
    EXPECT_TRUE(pc->children().empty());
    EXPECT_EQ(before, pc->List("C:\\KV"));
    if (pc->Exists("C:\\KV\\OLD-CFG.ZIP") && !pc->IsDir("C:\\KV\\OLD-CFG.ZIP")) {
      EXPECT_EQ("old backup", pc->FileBytes("C:\\KV\\OLD-CFG.ZIP"));
    }
    EXPECT_EQ(c.line, CellText(0, 0, static_cast<int>(strlen(c.line))));  // at the cursor
  }
}

// A run that ended with a file aside left it as *.$$$: the next upgrade
// puts it back first, unless its name is taken again.
TEST_F(ProgressPage, LeftoverAsideCopiesArePutBack) {
  struct Case {
    const char* what;
    bool taken;
  } cases[] = {{"names free", false}, {"names taken", true}};
  for (const Case& c : cases) {
    Reset();
    SCOPED_TRACE(c.what);
    pc->Delete(Str("C:\\KV\\OLD-CFG.ZIP"));
    pc->PutFile("C:\\KV\\OLD-CFG.$$$", "interrupted backup");
    pc->PutFile("C:\\KV\\KVARREL.$$$", "interrupted export");
    if (c.taken) {
      pc->PutFile("C:\\KV\\OLD-CFG.ZIP", "newer backup");
      pc->PutFile("C:\\KV\\KVARREL.AUT", "newer export");
    }
    ASSERT_EQ(VirtualPc::kReturned, Show('1'));  // COMSPEC unset: no child
    EXPECT_EQ(c.taken ? "newer backup" : "interrupted backup", pc->FileBytes("C:\\KV\\OLD-CFG.ZIP"));
    EXPECT_EQ(c.taken ? "newer export" : "interrupted export", pc->FileBytes("C:\\KV\\KVARREL.AUT"));
    EXPECT_EQ(c.taken, pc->Exists("C:\\KV\\OLD-CFG.$$$"));
    EXPECT_EQ(c.taken, pc->Exists("C:\\KV\\KVARREL.$$$"));
  }
}

// A folder under an aside name is nothing set aside: it stays where it is,
// and the upgrade goes on.
TEST_F(ProgressPage, AFolderUnderAnAsideNameStays) {
  pc->Delete(Str("C:\\KV\\OLD-CFG.ZIP"));
  pc->MakeDirs("C:\\KV\\OLD-CFG.$$$");
  pc->MakeDirs("C:\\KV\\KVARREL.$$$");
  pc->SetEnv("COMSPEC", kComspec);
  ASSERT_EQ(VirtualPc::kReturned, Show('1'));
  EXPECT_TRUE(pc->IsDir("C:\\KV\\OLD-CFG.$$$"));
  EXPECT_TRUE(pc->IsDir("C:\\KV\\KVARREL.$$$"));
  EXPECT_EQ(2u, pc->children().size());
}

// A fresh installation touches no aside copy.
TEST_F(ProgressPage, FreshInstallationLeavesAsideCopiesAlone) {
  pc->PutFile("C:\\KV\\KVARREL.$$$", "someone's");
  ASSERT_EQ(VirtualPc::kReturned, Show('0'));
  EXPECT_EQ("someone's", pc->FileBytes("C:\\KV\\KVARREL.$$$"));
  EXPECT_FALSE(pc->Exists("C:\\KV\\KVARREL.AUT"));
}

}  // namespace
}  // namespace kv
