// Upgrades whose export fails, whose children would write through what
// another user planted, and the install record as it is written: on a real
// terminal, into real directories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

const char kNotExported[] = "--- NOTE: configuration not exported, data files kept";
const char kCompletion[] = "Upgrade to \u00DF" "1070 is complete.";

std::string Screen(TmuxSession& tmux) {
  std::string text;
  for (const std::string& line : tmux.Lines()) text += line + "\n";
  return text;
}

std::string Mode(const std::string& path) { return Shell("stat -c %a " + ShellQuote(path) + " 2>&1"); }

// The user's data files of the previous release, besides DATABASE.DAT.
void PutDataFiles(const std::string& dir) {
  for (const char* name : {"DATABASE.IX", "KVNODEL.DAT", "KVNODEL.IX", "KVQUEUE.DAT", "KVQUEUE.IX"})
    Shell("printf 'old %s\\r\\n' " + ShellQuote(name) + " > " + ShellQuote(dir + "/" + name));
}

std::string DataFiles(const std::string& dir) {
  return Shell("cd " + ShellQuote(dir) + " && cat DATABASE.DAT DATABASE.IX KVNODEL.DAT KVNODEL.IX KVQUEUE.DAT KVQUEUE.IX");
}

// Departure 13: an upgrade whose export made no configuration file keeps
// the data files and says so; an earlier KVARREL.AUT comes back; the rest
// of the upgrade completes.
TEST(Upgrade, WithoutAnExportTheDataFilesStay) {
  struct Case {
    const char* what;
    std::string command;
    std::vector<std::string> env;
    bool earlier_export;
  } cases[] = {
      {"COMSPEC unset", "env -u COMSPEC ./KV-1070Z.EXE", {}, false},
      {"COMSPEC a script whose interpreter is missing", "COMSPEC=\"$PWD/nointerp.sh\" ./KV-1070Z.EXE", {}, false},
      {"the export killed before writing", "./KV-1070Z.EXE", {"KVCOMSPEC_EXPORT=kill"}, false},
      {"the export writes an empty file", "./KV-1070Z.EXE", {"KVCOMSPEC_EXPORT=empty"}, false},
      {"an earlier export, none made now", "./KV-1070Z.EXE", {"KVCOMSPEC_EXPORT=none"}, true},
      // What the host would not read is no export, and the earlier one
      // goes back over it.
      {"the export leaves a link", "./KV-1070Z.EXE", {"KVCOMSPEC_EXPORT=link"}, true},
      {"the export leaves a second name", "./KV-1070Z.EXE", {"KVCOMSPEC_EXPORT=second name"}, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir start("upg");
    PutRelease(start.path());
    const std::string dir = start / "KV";
    PutOldRelease(dir);
    PutDataFiles(dir);
    Shell("printf '#!/nonexistent/interpreter\\n' > " + ShellQuote(start / "nointerp.sh") + " && chmod 755 " +
          ShellQuote(start / "nointerp.sh"));
    if (c.earlier_export) Shell("printf 'earlier export\\r\\n' > " + ShellQuote(dir + "/KVARREL.AUT"));
    const std::string data = DataFiles(dir);
    std::vector<std::string> env = c.env;
    if (c.command.rfind("./", 0) == 0) env.push_back(Comspec()[0]);
    TmuxSession tmux(start.path(), c.command, 80, 25, env);
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, dir);
    ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
    EXPECT_EQ(0u, tmux.Row(2).find(kNotExported)) << Screen(tmux);
    EXPECT_EQ(0u, tmux.Row(21).find(kCompletion)) << Screen(tmux);
    ExpectPayloadIn(dir);
    EXPECT_EQ(data, DataFiles(dir));
    EXPECT_FALSE(data.empty());
    EXPECT_FALSE(PathExists(dir + "/ORDER-KV.USA"));  // the rest of the clean-up goes on
    if (c.earlier_export) {
      EXPECT_EQ("earlier export\r\n", FileBytes(dir + "/KVARREL.AUT"));
      EXPECT_EQ("regular file\n", Shell("stat -c %F " + ShellQuote(dir + "/KVARREL.AUT")));
    }
    EXPECT_EQ("old A.DSI\r\n", FileBytes(dir + "/A.DSI"));
    EXPECT_FALSE(PathExists(dir + "/KVARREL.$$$"));
    EXPECT_FALSE(PathExists(dir + "/OLD-CFG.$$$"));
  }
}

// The export's name is made safe before the child writes it: a link there
// (to a file of somebody's) or a FIFO is removed first, never written
// through or waited on; the export then counts and the data files go.
TEST(Upgrade, WhatStandsUnderTheExportsNameIsRemovedFirst) {
  struct Case {
    const char* what;
    const char* plant;  // run in the install directory; ../victim is outside it
  } cases[] = {
      {"a link to another file", "ln -s ../victim KVARREL.AUT"},
      {"a dangling link", "ln -s ../nowhere KVARREL.AUT"},
      {"a FIFO", "mkfifo KVARREL.AUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir start("upg");
    PutRelease(start.path());
    const std::string dir = start / "KV";
    PutOldRelease(dir);
    Shell("printf 'not yours\\n' > " + ShellQuote(start / "victim") + " && chmod 600 " + ShellQuote(start / "victim"));
    Shell("cd " + ShellQuote(dir) + " && " + c.plant);
    TmuxSession tmux(start.path(), "./KV-1070Z.EXE", 80, 25, Comspec());
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, dir);
    ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
    EXPECT_EQ("not yours\n", FileBytes(start / "victim"));
    EXPECT_FALSE(PathExists(start / "nowhere"));
    EXPECT_EQ("regular file\n", Shell("stat -c %F " + ShellQuote(dir + "/KVARREL.AUT")));
    EXPECT_EQ("; K'Varrel configuration export\r\nNODE 1:100/200\r\n", FileBytes(dir + "/KVARREL.AUT"));
    EXPECT_FALSE(PathExists(dir + "/DATABASE.DAT"));
    EXPECT_EQ(std::string::npos, Screen(tmux).find(kNotExported));
  }
}

// An entry that cannot be removed under a name a child writes stops the
// upgrade before any child runs: an error line, exit 200, nothing deleted.
TEST(Upgrade, ANameThatCannotBeMadeSafeStopsTheUpgrade) {
  for (const char* name : {"KVARREL.AUT", "OLD-CFG.ZIP"}) {
    SCOPED_TRACE(name);
    TempDir start("upg");
    PutRelease(start.path());
    const std::string dir = start / "KV";
    PutOldRelease(dir);
    Shell("cd " + ShellQuote(dir) + " && rm -f " + name + " && mkdir " + name + " && touch " + name + "/inside");
    const std::string before = Shell("cd " + ShellQuote(dir) + " && find . -printf '%p %s\\n' | sort && md5sum *.*");
    TmuxSession tmux(start.path(), "./KV-1070Z.EXE", 80, 25, Comspec());
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, dir);
    ASSERT_EQ(200, tmux.WaitExit(20000)) << Screen(tmux);
    EXPECT_NE(std::string::npos, Screen(tmux).find(std::string("--- ERROR: ") + name + " could not be removed"))
        << Screen(tmux);
    EXPECT_EQ(std::string::npos, Screen(tmux).find(kCompletion));
    EXPECT_EQ(before, Shell("cd " + ShellQuote(dir) + " && find . -printf '%p %s\\n' | sort && md5sum *.*"));
    EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  }
}

// Another user's KV.EXE in a folder that others may write, with the sticky
// bit: the host refuses it, so it is no earlier installation whose export
// would run it. The directory is refused on the page, which stays.
TEST(Upgrade, AnotherUsersKvExeRefusesTheDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  TempDir start("upg");
  PutRelease(start.path());
  const std::string shared = start / "shared";
  Shell("mkdir " + ShellQuote(shared) + " && chmod 1777 " + ShellQuote(start.path()) + " " + ShellQuote(shared) +
        " && printf 'theirs\\n' > " + ShellQuote(shared + "/KV.EXE") + " && chown 65534:65534 " +
        ShellQuote(shared + "/KV.EXE"));
  const std::string trace = start / "ran";
  TmuxSession tmux(start.path(), "./KV-1070Z.EXE", 80, 25, Comspec());
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, shared);
  const std::string refused = "ERROR: \"" + Upper(shared) + "\\KV.EXE\" cannot be used";
  ASSERT_TRUE(tmux.WaitFor(refused)) << Screen(tmux);
  EXPECT_NE(0, tmux.ProgramPid());
  EXPECT_NE(std::string::npos, tmux.Row(15).find("DIRECTORY TO INSTALL K'VARREL"));
  tmux.Key("Escape");
  EXPECT_EQ(0, tmux.WaitExit());
  EXPECT_EQ((std::vector<std::string>{"KV.EXE"}), ListDir(shared));
  EXPECT_EQ("theirs\n", FileBytes(shared + "/KV.EXE"));
}

// The record is created writable by its owner alone whatever the umask
// (root's record under umask 002 in a setgid folder stays root's to
// change), in the start directory and in the install directory.
TEST(Upgrade, TheRecordIsNeverWritableByOthers) {
  TempDir start("rec");
  PutRelease(start.path());
  Shell("chmod 2775 " + ShellQuote(start.path()));
  const std::string dir = start / "KV";
  TmuxSession tmux(start.path(), "umask 002; ./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  EXPECT_EQ("644\n", Mode(start / "KVARREL.INS"));
  EXPECT_EQ("644\n", Mode(dir + "/KVARREL.INS"));
  EXPECT_EQ("664\n", Mode(dir + "/KVHELP.TXT"));  // the other files as the umask gives them
  EXPECT_EQ(DosName(start.path()) + "\r\n" + Upper(dir) + "\r\n", FileBytes(dir + "/KVARREL.INS"));
  EXPECT_FALSE(PathExists(dir + "/KVARREL.IN$"));
}

// A record that cannot be written is told on the screen; the installation
// is complete all the same, and what stood under the name is left.
TEST(Upgrade, ARecordThatCannotBeWrittenIsTold) {
  TempDir start("rec");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  Shell("mkdir -p " + ShellQuote(dir + "/KVARREL.INS"));
  TmuxSession tmux(start.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  EXPECT_EQ(0u, tmux.Row(1).find("--- NOTE: KVARREL.INS could not be written")) << Screen(tmux);
  ExpectPayloadIn(dir);
  EXPECT_EQ("directory\n", Shell("stat -c %F " + ShellQuote(dir + "/KVARREL.INS")));
  EXPECT_FALSE(PathExists(dir + "/KVARREL.IN$"));
  EXPECT_TRUE(PathExists(start / "KVARREL.INS"));
}

// A run that ended while the old backup stood aside left OLD-CFG.$$$: the
// next upgrade puts it back under its name before anything else.
TEST(Upgrade, ALeftoverAsideBackupIsPutBack) {
  TempDir start("upg");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  PutOldRelease(dir);
  Shell("cd " + ShellQuote(dir) + " && mv OLD-CFG.ZIP 'OLD-CFG.$$$'");
  const std::string old_backup = FileBytes(dir + "/OLD-CFG.$$$");
  TmuxSession tmux(start.path(), "env -u COMSPEC ./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  EXPECT_FALSE(old_backup.empty());
  EXPECT_EQ(old_backup, FileBytes(dir + "/OLD-CFG.ZIP"));
  EXPECT_FALSE(PathExists(dir + "/OLD-CFG.$$$"));
}

}  // namespace
}  // namespace kvtest
