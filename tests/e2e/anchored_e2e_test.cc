// The installer on the real host keeps to the directories it accepted and
// to names as they are shown: a directory that stops being one at the
// change into it, a refused directory, another user's case twin in a
// sticky folder, a record planted by someone else or grown huge, a NUL
// inside a recorded name, a credit that deleting would not free, and a
// command interpreter that makes no backup.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/race_tools.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PayloadAndRecord() {
  std::vector<std::string> names = PayloadNames();
  names.push_back("KVARREL.INS");
  return Sorted(names);
}

std::string Screen(TmuxSession& tmux) {
  std::string text;
  for (const std::string& line : tmux.Lines()) text += line + "\n";
  return text;
}

// Empties the install directory field and types `dir` into it.
void RetypeInstallDir(TmuxSession& tmux, const std::string& dir) {
  tmux.Key("Home");
  std::string deletes;
  for (int i = 0; i < 64; ++i) deletes += " DC";
  tmux.Key(deletes);
  ConfirmInstallDir(tmux, dir);
}

// An installer that a failed case left running (a record that takes
// minutes to read) goes with the case.
void EndProgram(TmuxSession& tmux) {
  if (int pid = tmux.ProgramPid()) kill(pid, SIGKILL);
}

class Anchored : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the cases prepare folders of several users";
    // Every identity of a case reaches its folders.
    Shell("chmod 755 " + ShellQuote(scratch_.path()));
  }
  std::string At(const std::string& name) const { return scratch_ / name; }
  // A folder of `uid` with `mode`, holding the release when `release`.
  std::string Folder(const std::string& name, uid_t uid, const char* mode, bool release) {
    const std::string dir = At(name);
    Shell("mkdir -p " + ShellQuote(dir));
    if (release) PutRelease(dir);
    Shell("chown " + std::to_string(uid) + ":" + std::to_string(uid) + " " + ShellQuote(dir) + " && chmod " + mode +
          " " + ShellQuote(dir));
    return dir;
  }

  TempDir scratch_{"anchored"};
};

// The install directory turns into a regular file between the test of the
// directory and the change into it: the page says so and stays, and nothing
// lands in the start directory, whose files stay as they were.
TEST_F(Anchored, DirectoryReplacedByAFileAtTheChangeIntoItStaysOnThePage) {
  const std::string start = Folder("start", 0, "755", true);
  Shell("echo 'the order form' > " + ShellQuote(start + "/ORDER-KV.USA") + " && mkdir " + ShellQuote(start + "/KV") +
        " && echo 'a file' > " + ShellQuote(start + "/PLAIN"));
  const std::string installer = FileBytes(start + "/KV-1070Z.EXE");
  TmuxSession tmux(start, "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  tmux.Type(start + "/KV");
  ASSERT_TRUE(tmux.WaitFor(start + "/KV"));
  bool exchanged = false;
  std::string why;
  const bool held = HoldAtCall(
      tmux.ProgramPid(),
      [](const CallSeen& call) {
        return (call.number == SYS_unlink || call.number == SYS_unlinkat) && Leaf(call.path) == "TE$T.$$$";
      },
      1, true, [&] { tmux.Key("F10"); }, [&] { exchanged = Exchange(start + "/KV", start + "/PLAIN"); }, 10000, &why);
  ASSERT_TRUE(held) << why;
  ASSERT_TRUE(exchanged);
  EXPECT_TRUE(tmux.WaitFor("cannot be created")) << Screen(tmux);
  EXPECT_TRUE(tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL", 0));
  EXPECT_NE(0, tmux.ProgramPid());
  tmux.Key("Escape");
  EXPECT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  EXPECT_EQ(Sorted({"KV", "KV-1070Z.EXE", "KV-1070Z.ZIP", "KVARREL.INS", "ORDER-KV.USA", "PLAIN"}), ListDir(start));
  EXPECT_TRUE(installer == FileBytes(start + "/KV-1070Z.EXE")) << "the installer's own file changed";
  EXPECT_EQ("the order form\n", FileBytes(start + "/ORDER-KV.USA"));
  EXPECT_EQ(std::vector<std::string>{}, ListDir(start + "/PLAIN"));  // the directory, now under this name
}

// A directory refused because its test file cannot be replaced is not made
// current: a relative name typed next is made in the start directory, and
// the refused one never gets the record.
TEST_F(Anchored, RefusedDirectoryNeverBecomesCurrent) {
  const std::string start = Folder("start", 0, "755", true);
  const std::string refused = start + "/KV";
  Shell("mkdir " + ShellQuote(refused) + " && touch " + ShellQuote(refused + "/TE$T.$$$") + " && chmod 444 " +
        ShellQuote(refused + "/TE$T.$$$"));
  TmuxSession tmux(start, "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, refused);
  ASSERT_TRUE(tmux.WaitFor("cannot be created")) << Screen(tmux);
  RetypeInstallDir(tmux, "INNER");
  ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  ExpectPayloadIn(start + "/INNER");
  EXPECT_EQ(std::vector<std::string>{"TE$T.$$$"}, ListDir(refused));
  EXPECT_TRUE(PathExists(start + "/KVARREL.INS"));
}

// In a sticky folder that everyone may write, the victim's own `kv` is the
// install directory, never the other user's `KV` beside it, though the
// field shows the name in upper case.
TEST_F(Anchored, CaseTwinOfAnotherUserInAStickyFolderIsPassedOver) {
  for (uid_t victim : {uid_t(0), kOrdinaryUser}) {
    SCOPED_TRACE(victim);
    const std::string id = std::to_string(victim);
    const std::string shared = Folder("tmp" + id, 0, "1777", false);
    const std::string start = Folder("home" + id, victim, "755", true);
    const std::string own = shared + "/kv", twin = shared + "/KV";
    Shell("mkdir " + ShellQuote(own) + " && chown " + id + ":" + id + " " + ShellQuote(own));
    ASSERT_TRUE(AsIdentity(kOtherUser, kOtherUser, [&] { return mkdir(twin.c_str(), 0777) == 0 && chmod(twin.c_str(), 0777) == 0; }));
    const std::string twin_before = TreeState(twin);
    TmuxSession tmux(start, (victim ? RunAs(victim) : "") + "./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, own);
    ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
    EXPECT_EQ(PayloadAndRecord(), ListDir(own));
    ExpectPayloadIn(own);
    EXPECT_EQ(twin_before, TreeState(twin));
  }
}

// A record that another user left in a shared start folder names their
// folder: it is not read, and the pages offer the start directory and an
// empty install field, as with no record.
TEST_F(Anchored, RecordPlantedByAnotherUserDoesNotFillTheFields) {
  for (uid_t runner : {uid_t(0), kOrdinaryUser}) {
    SCOPED_TRACE(runner);
    const std::string start = Folder("share" + std::to_string(runner), 0, "1777", true);
    const std::string theirs = start + "/THEIRS";
    const std::string planted = DosName(theirs) + "\r\n" + DosName(theirs) + "\r\n";
    ASSERT_TRUE(AsIdentity(kOtherUser, kOtherUser, [&] {
      if (mkdir(theirs.c_str(), 0777) != 0) return false;
      std::ofstream(start + "/KVARREL.INS", std::ios::binary) << planted;
      return FileBytes(start + "/KVARREL.INS") == planted;
    }));
    TmuxSession tmux(start, (runner ? RunAs(runner) : "") + "./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToReleasePage(tmux)) << Screen(tmux);
    EXPECT_NE(std::string::npos, tmux.Row(17).find(DosName(start) + " ")) << tmux.Row(17);
    EXPECT_EQ(std::string::npos, tmux.Row(17).find("THEIRS")) << tmux.Row(17);
    tmux.Key("Escape");
    ASSERT_TRUE(tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL"));
    EXPECT_EQ(std::string::npos, tmux.Row(17).find("THEIRS")) << tmux.Row(17);
    tmux.Key("Escape");
    EXPECT_EQ(0, tmux.WaitExit());
    EXPECT_EQ(std::vector<std::string>{}, ListDir(theirs));
  }
}

// Only the head of a record is ever read: a sparse one of 20 GB delays
// nothing.
TEST_F(Anchored, HugeSparseRecordCostsNothing) {
  const std::string start = Folder("start", 0, "755", true);
  Shell("truncate -s 20G " + ShellQuote(start + "/KVARREL.INS"));
  const auto began = std::chrono::steady_clock::now();
  TmuxSession tmux(start, "./KV-1070Z.EXE");
  const bool title = tmux.WaitFor("Press any key", 3000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  if (!title) EndProgram(tmux);
  ASSERT_TRUE(title) << "no title page after " << took.count() << " ms";
  EXPECT_LT(took.count(), 2000);
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor("SOFTWARE LICENSE AGREEMENT"));
  tmux.Key("Escape");
  EXPECT_EQ(0, tmux.WaitExit());
}

// A recorded install directory with a NUL inside its name shows a blank
// there. The name used is the one shown, or none: never the name cut at
// the NUL.
TEST_F(Anchored, NulInARecordedNameNeverCutsTheName) {
  const std::string start = Folder("start", 0, "755", true);
  const std::string record = DosName(start) + "\r\n" + DosName(start) + "\\KV" + std::string(1, '\0') + "X\r\n";
  std::ofstream(start + "/KVARREL.INS", std::ios::binary) << record;
  TmuxSession tmux(start, "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false)) << Screen(tmux);
  const std::string field = tmux.Row(17);
  if (field.find(DosName(start) + "\\KV X ") != std::string::npos) {
    tmux.Key("F10");
    if (tmux.WaitFor("cannot be created", 3000)) {
      tmux.Key("Escape");  // refused: the page stayed
      EXPECT_EQ(0, tmux.WaitExit()) << Screen(tmux);
    } else {
      EXPECT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
      ExpectPayloadIn(start + "/KV X");
    }
  } else {
    EXPECT_EQ(std::string::npos, field.find("\\KV")) << "a recorded name shown otherwise: " << field;
    tmux.Key("Escape");
    EXPECT_EQ(0, tmux.WaitExit());
  }
  EXPECT_FALSE(PathExists(start + "/KV"));
}

// Runs a script in a mount namespace of its own (the case's tmpfs goes
// with it); root's own.
std::string InOwnMounts(const std::string& script) { return "unshare -m sh -c " + ShellQuote(script); }

// An old release on a small, nearly full disk whose KV.EXE is a sparse file
// of 2 GB: deleting it would free nothing, so it earns no credit, and the
// upgrade is refused before any file of the old release is touched.
TEST_F(Anchored, SparseOldProgramEarnsNoCreditOnAFullDisk) {
  const std::string start = Folder("start", 0, "755", true);
  const std::string small = start + "/small", kv = small + "/KV";
  Shell("mkdir " + ShellQuote(small));
  if (Shell(InOwnMounts("mount -t tmpfs -o size=64k tmpfs " + ShellQuote(small) + " && echo mounted")) !=
      "mounted\n")
    GTEST_SKIP() << "no private mounts here";
  const std::string state = "cd " + ShellQuote(kv) + " && find . -mindepth 1 -printf '%p %s %b %m %T@\\n' | sort && " +
                            "find . -type f -size -10M -exec md5sum {} + | sort";
  const std::string script =
      "mount -t tmpfs -o size=3m tmpfs " + ShellQuote(small) + " && mkdir " + ShellQuote(kv) + " && cd " +
      ShellQuote(kv) + " && truncate -s 2G KV.EXE && for f in KVUTIL.EXE DATABASE.DAT NODELIST.AUT A.DSI; do " +
      "echo old $f > $f; done && head -c 1500000 /dev/urandom > " + ShellQuote(small + "/FILLER") + " && (" + state +
      ") > " + ShellQuote(start + "/before") + " && cd " + ShellQuote(start) +
      " && env -u COMSPEC ./KV-1070Z.EXE; rc=$?; (" + state + ") > " + ShellQuote(start + "/after") + "; exit $rc";
  TmuxSession tmux(start, InOwnMounts(script));
  ASSERT_TRUE(WalkToInstallPage(tmux, false)) << Screen(tmux);
  ConfirmInstallDir(tmux, kv);
  EXPECT_EQ(200, tmux.WaitExit(30000)) << Screen(tmux);
  EXPECT_EQ(0u, tmux.Row(0).find("Insufficient disk space, an additional ")) << Screen(tmux);
  const std::string before = FileBytes(start + "/before");
  EXPECT_NE(std::string::npos, before.find("./KV.EXE 2147483648 0 ")) << before;
  EXPECT_EQ(before, FileBytes(start + "/after"));
}

// A command interpreter that runs and makes no archive (it does nothing, or
// it is a script whose interpreter is missing): the previous backup stays
// under its name and the upgrade completes as without one.
TEST_F(Anchored, InterpreterThatMakesNoBackupKeepsTheOldOne) {
  struct Case {
    const char* what;
    std::string comspec;
  } cases[] = {
      {"/bin/true", "/bin/true"},
      {"script without its interpreter", At("nointerp.sh")},
  };
  Shell("printf '#!/nonexistent/interpreter\\n' > " + ShellQuote(At("nointerp.sh")) + " && chmod 755 " +
        ShellQuote(At("nointerp.sh")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string start = Folder(std::string("start-") + (c.what[0] == '/' ? "true" : "script"), 0, "755", true);
    const std::string kv = start + "/KV";
    Shell("mkdir " + ShellQuote(kv) + " && cd " + ShellQuote(kv) +
          " && for f in KV.EXE KVUTIL.EXE A.DSI NODELIST.AUT STALE.TXT; do echo old $f > $f; done" +
          " && zip -q -X OLD-CFG.ZIP STALE.TXT && rm STALE.TXT");
    const std::string old_backup = FileBytes(kv + "/OLD-CFG.ZIP");
    ASSERT_FALSE(old_backup.empty());
    TmuxSession tmux(start, "COMSPEC=" + ShellQuote(c.comspec) + " ./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, kv);
    ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
    EXPECT_NE(std::string::npos, Screen(tmux).find("Upgrade to \u00DF" "1070 is complete.")) << Screen(tmux);
    ExpectPayloadIn(kv);
    EXPECT_EQ(old_backup, FileBytes(kv + "/OLD-CFG.ZIP"));
    EXPECT_FALSE(PathExists(kv + "/OLD-CFG.$$$"));
  }
}

}  // namespace
}  // namespace kvtest
