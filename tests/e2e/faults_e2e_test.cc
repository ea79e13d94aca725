// Faults of the host on a real terminal: a full disk, read-only media, the
// end signals and damaged release archives.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// Runs a command in a mount namespace of its own: as root a plain one,
// otherwise inside a user namespace that maps the user to root.
std::string InMountNamespace(const std::string& script) {
  return std::string(geteuid() == 0 ? "unshare -m" : "unshare -Urm") + " sh -c " +
         ShellQuote(script);
}

// Why this machine cannot mount in a namespace of its own; empty when it can.
std::string MountRefusal(const std::string& probe) {
  std::string out = Shell(InMountNamespace(probe + " && echo mounted") + " 2>&1");
  return out == "mounted\n" ? std::string() : "no private mounts here: " + out;
}

long long FileSize(const std::string& path) {
  return atoll(Shell("stat -c %s " + ShellQuote(path)).c_str());
}

// The installer in a scratch start directory (which has room), to be installed
// into SMALL/KV, where SMALL is a small tmpfs of the installer's own mount
// namespace. The tmpfs is gone with the namespace, so its free space and its
// files are copied out when the installer has ended.
class FaultsDiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell("mkdir " + ShellQuote(small()) + " " + ShellQuote(after()));
    std::string refusal = MountRefusal("mount -t tmpfs -o size=64k tmpfs " + ShellQuote(small()));
    if (!refusal.empty()) GTEST_SKIP() << refusal;
    PutRelease(start_.path());
  }

  // `prepare` runs in the namespace once the tmpfs is mounted.
  void Run(const std::string& size, const std::string& prepare) {
    const std::string s = ShellQuote(small());
    const std::string script =
        "mount -t tmpfs -o size=" + size + " tmpfs " + s + " && mkdir " + s + "/KV && " + prepare +
        " && ./KV-1070Z.EXE; rc=$?; stat -f -c '%a %S' " + s + " > " + ShellQuote(start_ / "space") +
        "; cp -a " + s + "/. " + ShellQuote(after()) + "; exit $rc";
    tmux_.reset(new TmuxSession(start_.path(), InMountNamespace(script)));
    ASSERT_TRUE(WalkToInstallPage(*tmux_, false));
    ConfirmInstallDir(*tmux_, small() + "/KV");
  }

  // Free bytes of the tmpfs as the installer left it.
  long long FreeBytes() {
    long long blocks = 0, block_size = 0;
    sscanf(FileBytes(start_ / "space").c_str(), "%lld %lld", &blocks, &block_size);
    return blocks * block_size;
  }

  std::string small() const { return start_ / "small"; }
  std::string after() const { return start_ / "after"; }

  TempDir start_{"disk"};
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(FaultsDiskFull, ShortBeyondTheMarginStopsOnTheInstallPage) {
  Run("1024k", "true");
  ASSERT_EQ(200, tmux_->WaitExit(20000));
  long long needed = FileSize(DemoPath("KV-1070Z.EXE")) + 65536;
  long long missing_k = (needed - FreeBytes() + 1023) / 1024;
  EXPECT_EQ("Insufficient disk space, an additional " + std::to_string(missing_k) +
                "k is required.",
            tmux_->Row(0));
  EXPECT_TRUE(RowsBlank(*tmux_, 1, 24));
  int row = 0, col = 0;
  bool visible = false;
  tmux_->Cursor(&row, &col, &visible);
  EXPECT_TRUE(visible);
  EXPECT_EQ(tmux_->ModesBefore(), tmux_->ModesAfter());
  EXPECT_EQ(std::vector<std::string>{}, ListDir(after() + "/KV"));
}

// A file of a credited name that the release does not replace lets the
// estimate pass, while the space it takes is never freed: the disk runs full
// during the extraction.
TEST_F(FaultsDiskFull, RunningFullWhileWritingNamesTheFilesAndStops) {
  const long long credited = 448 * 1024;
  Run("2000k", "head -c " + std::to_string(credited) + " /dev/zero > " + ShellQuote(small()) +
                   "/KV/KVEDIT.EXE");
  ASSERT_EQ(200, tmux_->WaitExit(20000));
  const std::regex error_line("^--- ERROR: (\\S+) could not be written");
  std::set<std::string> reported;
  for (const std::string& line : tmux_->Lines()) {
    std::smatch m;
    if (std::regex_search(line, m, error_line)) reported.insert(m[1]);
  }
  std::set<std::string> broken;
  const std::string kv = after() + "/KV/";
  for (const std::string& name : PayloadNames()) {
    if (!SameBytes(DemoPath("payload/" + name), kv + name)) broken.insert(name);
  }
  EXPECT_FALSE(broken.empty());
  EXPECT_EQ(broken, reported);
  for (const std::string& name : reported) printf("not written on the full disk: %s\n", name.c_str());
  // The run did not finish: the page keeps its full frame.
  EXPECT_EQ(0u, tmux_->Row(23).find("\u2514")) << tmux_->Row(23);
  EXPECT_EQ(tmux_->ModesBefore(), tmux_->ModesAfter());
  // Nothing else was touched: the credited file is whole and no record was
  // left. A file that could not be written leaves no name (there was no
  // older one), and no temporary stays behind.
  EXPECT_EQ(credited, FileSize(kv + "KVEDIT.EXE"));
  EXPECT_EQ("", Shell("tr -d '\\0' < " + ShellQuote(kv + "KVEDIT.EXE")));
  std::vector<std::string> names = {"KVEDIT.EXE"};
  for (const std::string& name : PayloadNames())
    if (!reported.count(name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, ListDir(kv));
}

TEST(Faults, ReadOnlyMediaInstallElsewhere) {
  TempDir start("ro");
  const std::string media = start / "media";
  const std::string target = start / "KV";
  Shell("mkdir " + ShellQuote(media));
  PutRelease(media);
  Shell("cd " + ShellQuote(media) + " && chmod 555 KV-1070Z.EXE && chmod 444 KV-1070Z.ZIP");
  const std::string m = ShellQuote(media);
  const std::string ro_mount = "mount --bind " + m + " " + m + " && mount -o remount,bind,ro " + m;
  struct Case {
    const char* what;
    std::string command;
    std::string refusal;
  } cases[] = {
      {"files without write permission",
       "sh -c 'chmod 555 . && ./KV-1070Z.EXE; rc=$?; chmod 755 .; exit $rc'", ""},
      {"a read-only bind mount",
       InMountNamespace(ro_mount + " && cd " + m + " && exec ./KV-1070Z.EXE"),
       MountRefusal(ro_mount + " && ! touch " + m + "/probe 2>/dev/null")},
  };
  for (const Case& c : cases) {
    if (!c.refusal.empty()) {
      printf("skipped %s: %s\n", c.what, c.refusal.c_str());
      continue;
    }
    Shell("rm -rf " + ShellQuote(target) + " " + ShellQuote(media + "/KVARREL.INS"));
    TmuxSession tmux(media, c.command);
    // F10 runs the integrity test; only a pass goes straight on to the install page.
    ASSERT_TRUE(WalkToInstallPage(tmux, true)) << c.what;
    ConfirmInstallDir(tmux, target);
    ASSERT_EQ(0, tmux.WaitExit(20000)) << c.what;
    for (const std::string& name : PayloadNames()) {
      EXPECT_TRUE(SameBytes(DemoPath("payload/" + name), target + "/" + name)) << c.what << name;
    }
    EXPECT_TRUE(SameBytes(DemoPath("KV-1070Z.EXE"), media + "/KV-1070Z.EXE")) << c.what;
    EXPECT_TRUE(SameBytes(DemoPath("KV-1070Z.ZIP"), media + "/KV-1070Z.ZIP")) << c.what;
  }
}

// Each file's date is set once it is written, and only during the
// extraction: a tracer stops the installer (SIGSTOP) as it dates the
// fifteenth file, two files before the end, and writes to `trace` that it
// stopped.
std::string StoppedAtTheFifteenthDate(const std::string& trace) {
  return "strace -f -qq -o " + ShellQuote(trace) +
         " -e trace=utimensat -e inject=utimensat:signal=SIGSTOP:when=15 ./KV-1070Z.EXE";
}

// A command interpreter for the export that says it runs and then waits
// for the gate file `go`.
std::string GatedComspec(const TempDir& start) {
  const std::string comspec = start / "gated-comspec";
  Shell("printf '#!/bin/sh\\ntouch %s\\nwhile [ ! -e %s ]; do sleep 0.02; done\\nexec %s \"$@\"\\n' " +
        ShellQuote(start / "child-runs") + " " + ShellQuote(start / "go") + " " +
        ShellQuote(Absolute(BuildDir() + "/kvcomspec")) + " > " + ShellQuote(comspec) + " && chmod +x " +
        ShellQuote(comspec));
  return comspec;
}

// Wherever the run stands, an ending signal ends it by that very signal,
// and the terminal is as it was before: modes, a visible cursor, the screen
// left in place.
TEST(Faults, EndSignalsGiveTheTerminalBack) {
  enum Stage { kTitlePage, kInstallPage, kExtraction, kChild };
  struct Case {
    const char* what;
    int signal;
    Stage stage;
    const char* still_shown;
  } cases[] = {
      {"SIGTERM on the title page", SIGTERM, kTitlePage, "Press any key"},
      {"SIGHUP on the install page", SIGHUP, kInstallPage, "DIRECTORY TO INSTALL K'VARREL"},
      {"SIGINT on the install page", SIGINT, kInstallPage, "DIRECTORY TO INSTALL K'VARREL"},
      {"SIGTERM during the extraction", SIGTERM, kExtraction, "INSTALLATION PROGRESS"},
      {"SIGHUP during the extraction", SIGHUP, kExtraction, "INSTALLATION PROGRESS"},
      {"SIGQUIT during the extraction", SIGQUIT, kExtraction, "INSTALLATION PROGRESS"},
      {"SIGTERM while the export runs", SIGTERM, kChild, "configuration is being exported"},
      {"SIGHUP while the export runs", SIGHUP, kChild, "configuration is being exported"},
  };
  for (const Case& c : cases) {
    TempDir start("sig");
    PutRelease(start.path());
    const std::string target = start / "KV";
    std::vector<std::string> env;
    if (c.stage == kChild) {
      Shell("mkdir " + ShellQuote(target) + " && echo old > " + ShellQuote(target + "/KV.EXE"));
      env.push_back("COMSPEC=" + GatedComspec(start));
    }
    const std::string trace = start / "trace";
    const std::string program = c.stage == kExtraction ? StoppedAtTheFifteenthDate(trace) : "./KV-1070Z.EXE";
    TmuxSession tmux(start.path(), EndRecorded(program), 80, 25, env);
    const bool shown = c.stage == kTitlePage ? tmux.WaitFor("Press any key")
                                             : WalkToInstallPage(tmux, false);
    ASSERT_TRUE(shown) << c.what;
    int pid = tmux.ProgramPid();
    ASSERT_NE(0, pid) << c.what;
    if (c.stage == kExtraction) {
      ConfirmInstallDir(tmux, target);
      ASSERT_TRUE(Eventually([&] { return FileBytes(trace).find("--- stopped by SIGSTOP ---") != std::string::npos; },
                             20000))
          << c.what << ": " << FileBytes(trace);
    }
    if (c.stage == kChild) {
      ConfirmInstallDir(tmux, target);
      ASSERT_TRUE(Eventually([&] { return PathExists(start / "child-runs"); }, 10000)) << c.what;
    }
    kill(pid, c.signal);
    if (c.stage == kExtraction) kill(pid, SIGCONT);
    EXPECT_EQ("signal " + std::to_string(c.signal), tmux.WaitEnd()) << c.what;
    EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter()) << c.what;
    int row = 0, col = 0;
    bool visible = false;
    tmux.Cursor(&row, &col, &visible);
    EXPECT_TRUE(visible) << c.what;
    EXPECT_TRUE(tmux.WaitFor(c.still_shown, 0)) << c.what;  // the screen stays
    if (c.stage == kExtraction) {
      // Ended while the fifteenth file was dated under its temporary
      // name: fourteen stand, the fifteenth never took its name.
      EXPECT_TRUE(PathExists(target + "/KV-AUS.TXT")) << c.what;
      EXPECT_FALSE(PathExists(target + "/KVNET.150")) << c.what;
    }
    Shell("touch " + ShellQuote(start / "go"));  // the waiting child may end
  }
}

TEST(Faults, DamagedReleaseArchiveGivesTheWarningPage) {
  // Overwrites bytes counted back from the end of the archive.
  auto at_end = [](int back, const char* bytes) {
    return "printf '%s' '" + std::string(bytes) +
           "' | dd of=KV-1070Z.ZIP bs=1 conv=notrunc 2>/dev/null seek=$(( $(stat -c %s KV-1070Z.ZIP) - " +
           std::to_string(back) + " ))";
  };
  struct Case {
    const char* what;
    std::string edit;
  } cases[] = {
      {"cut short by one byte", "truncate -s -1 KV-1070Z.ZIP"},
      {"shorter than its record", "truncate -s 40 KV-1070Z.ZIP"},
      {"empty", "truncate -s 0 KV-1070Z.ZIP"},
      {"one byte appended", "printf x >> KV-1070Z.ZIP"},
      {"a check value that is not hexadecimal", at_end(60, "G?Z!")},
      {"a covered length that is not hexadecimal", at_end(65, "-Q: x")},
  };
  for (const Case& c : cases) {
    TempDir start("zip");
    PutRelease(start.path());
    Shell("cd " + ShellQuote(start.path()) + " && " + c.edit);
    TmuxSession tmux(start.path(), "./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToReleasePage(tmux)) << c.what;
    tmux.Key("F10");
    EXPECT_TRUE(tmux.WaitFor("has FAILED the integrity test")) << c.what;
    EXPECT_TRUE(tmux.WaitFor("Do you wish to continue with the installation anyway?", 0)) << c.what;
    EXPECT_NE(0, tmux.ProgramPid()) << c.what;
    tmux.Key("Escape");
    EXPECT_EQ(0, tmux.WaitExit()) << c.what;
    EXPECT_EQ("K'Varrel installation cancelled.", tmux.Row(0)) << c.what;
  }
}

}  // namespace
}  // namespace kvtest
