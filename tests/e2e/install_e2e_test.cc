// Fresh installations and upgrades on a real terminal, into real directories.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// The screen column of a byte position in a row of UTF-8 text; -1 for npos.
int Column(const std::string& row, size_t pos) {
  if (pos == std::string::npos) return -1;
  int column = 0;
  for (size_t i = 0; i < pos; ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return column;
}

TEST(Install, FreshIntoANewDirectory) {
  TempDir start("inst");
  PutRelease(start.path());
  const std::string typed = start.path() + "/new";
  const std::string target = start / "NEW";  // created as the installer spells it
  {
    TmuxSession tmux(start.path(), "./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToInstallPage(tmux, true));
    ConfirmInstallDir(tmux, typed);
    ASSERT_EQ(0, tmux.WaitExit(20000));
    std::vector<std::string> lines = tmux.Lines();
    ASSERT_GE(lines.size(), 20u);
    std::string lower_edge = "\u2514";
    for (int i = 0; i < 78; ++i) lower_edge += "\u2500";
    EXPECT_EQ(lower_edge + "\u2518", lines[19]);
    EXPECT_TRUE(RowsBlank(tmux, 20, 24));
    EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  }
  std::vector<std::string> expected = PayloadNames();
  expected.push_back("KVARREL.INS");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ListDir(target));
  ExpectPayloadIn(target);
  const std::string record = DosName(start.path()) + "\r\n" + Upper(typed) + "\r\n";
  EXPECT_EQ(record, FileBytes(start / "KVARREL.INS"));
  EXPECT_EQ(record, FileBytes(target + "/KVARREL.INS"));

  // The next run from the same place offers both directories again.
  TmuxSession again(start.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToReleasePage(again));
  EXPECT_NE(std::string::npos, again.Row(17).find(DosName(start.path()) + " ")) << again.Row(17);
  again.Key("Escape");
  ASSERT_TRUE(again.WaitFor("DIRECTORY TO INSTALL K'VARREL"));
  EXPECT_NE(std::string::npos, again.Row(17).find(Upper(typed) + " ")) << again.Row(17);
  again.Key("Escape");
  EXPECT_EQ(0, again.WaitExit());
}

const char kCompletion[] = "Upgrade to \u00DF" "1070 is complete.  Type \"KV\" to run K'Varrel.";

// What every upgrade that completes leaves in `dir` and on the screen. The
// data files go only after an export; without one they stay, and a note
// says so.
void ExpectCompletedUpgrade(TmuxSession& tmux, const std::string& dir, bool exported = true) {
  EXPECT_EQ(0u, tmux.Row(1).find("--- NOTE: NODELIST.AUT renamed to KVNL.AUT  ")) << tmux.Row(1);
  EXPECT_EQ(exported ? std::string::npos : 0u, tmux.Row(2).find("--- NOTE: configuration not exported, data files kept"))
      << tmux.Row(2);
  EXPECT_EQ(!exported, PathExists(dir + "/DATABASE.DAT"));
  EXPECT_EQ(kCompletion, tmux.Row(21));
  int row = 0, col = 0;
  bool visible = false;
  tmux.Cursor(&row, &col, &visible);
  EXPECT_TRUE(visible);
  EXPECT_EQ(22, row);
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  ExpectPayloadIn(dir);
  EXPECT_EQ(kOldNodelist, FileBytes(dir + "/KVNL.AUT"));
  for (const char* gone : {"NODELIST.AUT", "KV01\u00a0.131", "KV03\u00a0.131", "ORDER-KV.USA", "KV-1070Z.EXE"})
    EXPECT_FALSE(PathExists(dir + "/" + gone)) << gone;
  EXPECT_TRUE(PathExists(dir + "/A.DSI"));
  EXPECT_TRUE(PathExists(dir + "/KVARREL.INS"));
}

TEST(Install, UpgradeBacksUpTheConfigurationAndTidiesUp) {
  TempDir start("upg");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  PutOldRelease(dir);
  TmuxSession tmux(start.path(), "./KV-1070Z.EXE", 80, 25, Comspec());
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(0, tmux.WaitExit(20000));
  ExpectCompletedUpgrade(tmux, dir);
  // Only "KV" stands out, in yellow; the rest of the line is bright white
  // (the sixteen colours that tmux's description gives).
  tmux.Snapshot();
  const std::string line = kCompletion;
  const int kv = Column(line, line.find("KV\""));
  for (int c = 0; c < Column(line, line.size()); ++c) {
    const int fg = tmux.At(21, c).fg;
    const bool in_kv = c == kv || c == kv + 1;
    const bool yellow = fg == 11 || fg == (0x1000000 | 0xFFFF55);
    const bool white = fg == 15 || fg == (0x1000000 | 0xFFFFFF);
    EXPECT_TRUE(in_kv ? yellow : white) << "column " << c << " colour " << fg;
  }
  EXPECT_EQ((std::vector<std::string>{"A.DSI", "B.DSI", "KVARREL.AUT", "NODELIST.AUT"}),
            ZipNames(dir + "/OLD-CFG.ZIP"));
  EXPECT_TRUE(PathExists(dir + "/KVARREL.AUT"));
  EXPECT_TRUE(PathExists(start / "KV-1070Z.EXE"));  // started from elsewhere: kept
}

// Without a command interpreter that can be started no new backup can be
// made, so the user's earlier one stays; nothing is exported, so the data
// files stay too.
TEST(Install, UpgradeWithoutACommandInterpreterKeepsTheOldBackup) {
  struct Case {
    const char* what;
    const char* comspec;  // a file of the old release, or null for none
  } cases[] = {
      {"COMSPEC unset", nullptr},
      {"COMSPEC names a file that cannot run", "A.DSI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir start("upg");
    PutRelease(start.path());
    const std::string dir = start / "KV";
    PutOldRelease(dir);
    const std::string old_backup = FileBytes(dir + "/OLD-CFG.ZIP");
    const std::string command = c.comspec ? "COMSPEC=" + ShellQuote(dir + "/" + c.comspec) + " ./KV-1070Z.EXE"
                                          : "env -u COMSPEC ./KV-1070Z.EXE";
    TmuxSession tmux(start.path(), command);
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, dir);
    ASSERT_EQ(0, tmux.WaitExit(20000));
    ExpectCompletedUpgrade(tmux, dir, false);
    EXPECT_FALSE(PathExists(dir + "/KVARREL.AUT"));
    EXPECT_FALSE(old_backup.empty());
    EXPECT_EQ(old_backup, FileBytes(dir + "/OLD-CFG.ZIP"));
  }
}

TEST(Install, ReadOnlyProgramFileStopsTheUpgradeUnfinished) {
  TempDir start("upg");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  PutOldRelease(dir);
  Shell("chmod 444 " + ShellQuote(dir + "/KV.EXE"));
  const std::string old_kv = FileBytes(dir + "/KV.EXE");
  TmuxSession tmux(start.path(), "env -u COMSPEC ./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(200, tmux.WaitExit(20000));
  int errors = 0;
  for (const std::string& line : tmux.Lines()) errors += line.find("--- ERROR:") == 0;
  EXPECT_EQ(1, errors);
  EXPECT_TRUE(tmux.WaitFor("--- ERROR: KV.EXE could not be written", 0));
  EXPECT_FALSE(tmux.WaitFor("Upgrade to", 0));
  EXPECT_FALSE(tmux.WaitFor("--- NOTE:", 0));
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  EXPECT_EQ(old_kv, FileBytes(dir + "/KV.EXE"));
  for (const std::string& name : PayloadNames()) {
    if (name == "KV.EXE") continue;
    EXPECT_TRUE(SameBytes(DemoPath("payload/" + name), dir + "/" + name)) << name;
  }
  // A broken installation is not tidied up as if it were finished.
  for (const char* kept : {"NODELIST.AUT", "DATABASE.DAT", "ORDER-KV.USA", "KV-1070Z.EXE"})
    EXPECT_TRUE(PathExists(dir + "/" + kept)) << kept;
  EXPECT_FALSE(PathExists(dir + "/KVNL.AUT"));
  EXPECT_FALSE(PathExists(dir + "/KVARREL.INS"));
}

TEST(Install, MissingParentIsReportedAndEditingGoesOn) {
  TempDir start("inst");
  PutRelease(start.path());
  // Both names have the same length, so typing over the first leaves the second.
  const std::string bad = start.path() + "/MISSING/KV";
  const std::string good = start.path() + "/ELSEWHERE1";
  TmuxSession tmux(start.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, bad);
  ASSERT_TRUE(tmux.WaitFor("cannot be created"));
  const std::string row = tmux.Row(21);
  EXPECT_EQ(5, Column(row, row.find("ERROR: \"" + Upper(bad) + " cannot be created"))) << row;
  EXPECT_NE(0, tmux.ProgramPid());
  tmux.Key("Home");
  ConfirmInstallDir(tmux, good);
  ASSERT_EQ(0, tmux.WaitExit(20000));
  ExpectPayloadIn(start / "ELSEWHERE1");
  EXPECT_FALSE(PathExists(start / "MISSING"));
}

TEST(Install, EscapeOnTheInstallPageCancels) {
  TempDir start("inst");
  PutRelease(start.path());
  TmuxSession tmux(start.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  tmux.Key("Escape");
  ASSERT_EQ(0, tmux.WaitExit());
  EXPECT_EQ("K'Varrel installation cancelled.", tmux.Row(0));
  EXPECT_TRUE(RowsBlank(tmux, 1, 24));
  int row = 0, col = 0;
  bool visible = false;
  tmux.Cursor(&row, &col, &visible);
  EXPECT_TRUE(visible);
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  EXPECT_EQ((std::vector<std::string>{"KV-1070Z.EXE", "KV-1070Z.ZIP"}), ListDir(start.path()));
}

}  // namespace
}  // namespace kvtest
