// The host at the edges of what it is given: limits on memory, stack and
// descriptors, a start directory that was deleted, and calls that the
// kernel refuses (held and failed by a tracer), each of which must end in
// a clear word and never in a false report of success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// `program` traced, with `injection` (strace's -e inject=...) on the calls
// named, its trace written to `trace`.
std::string Injected(const std::string& trace, const std::string& calls, const std::string& injection) {
  return "strace -f -qq -o " + ShellQuote(trace) + " -e trace=" + calls + " -e inject=" + injection +
         " ./KV-1070Z.EXE";
}

std::string Screen(TmuxSession& tmux) {
  std::string screen;
  for (const std::string& line : tmux.Lines()) screen += line + "\n";
  return screen;
}

// Too little memory, too small a stack, too few descriptors or a deleted
// start directory: one line on standard error and exit 200, at once. Never
// a death by SIGSEGV with nothing said, never a page that calls an existing
// archive missing.
TEST(HostLimits, WhatTheRunCannotHaveIsOneLineAndExit200) {
  struct Case {
    const char* what;
    const char* before;  // shell commands in the start directory before the program
    const char* line;
  } cases[] = {
      // The static program with its buffers takes some 1.5 MiB of address
      // space, its stack's room checked at start included.
      {"ulimit -v 1000", "ulimit -v 1000", "KV-1070Z: too little memory"},
      {"ulimit -s 150", "ulimit -s 150", "KV-1070Z: too little memory"},
      {"ulimit -n 10", "ulimit -n 10", "KV-1070Z: too few file handles"},
      {"ulimit -n 11", "ulimit -n 11", "KV-1070Z: too few file handles"},
      {"a deleted start directory", "mkdir gone && cd gone && rmdir ../gone", "KV-1070Z: the current directory was deleted"},
  };
  for (const Case& c : cases) {
    TempDir start("limit");
    PutRelease(start.path());
    const std::string err = start / "err";
    // Standard error first: with few descriptors left the shell itself
    // could not open the file.
    const std::string script = "exec 2>" + ShellQuote(err) + "; " + c.before + " && exec " +
                               ShellQuote(start / "KV-1070Z.EXE");
    TmuxSession tmux(start.path(), EndRecorded("sh -c " + ShellQuote(script)));
    EXPECT_EQ(tmux.WaitEnd(10000), "exit 200") << c.what << "\n" << Screen(tmux);
    EXPECT_EQ(FileBytes(err), std::string(c.line) + "\n") << c.what;
  }
}

// A soft limit below what the run needs is raised as far as the hard one
// allows: the installation then goes through.
TEST(HostLimits, ASoftLimitOnDescriptorsIsRaised) {
  TempDir start("limit");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  TmuxSession tmux(start.path(), "sh -c 'ulimit -S -n 10 && exec ./KV-1070Z.EXE'");
  ASSERT_TRUE(WalkToInstallPage(tmux, true));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  ExpectPayloadIn(dir);
}

// The final disk reset failing (syncfs refused) is said, and the run ends
// with 200: nothing passes for saved that the disk did not take.
TEST(HostLimits, ARefusedSyncIsReported) {
  // Each file is made durable (syncfs) before it takes its name; the disk
  // reset before the completion line is the road's last syncfs, counted on
  // a clean traced run.
  int syncs = 0;
  {
    TempDir clean("sync");
    PutRelease(clean.path());
    TmuxSession tmux(clean.path(), Injected(clean / "trace", "syncfs", "syncfs:retval=0:when=9999"));
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, clean / "KV");
    ASSERT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
    syncs = std::stoi(Shell("grep -c '^[0-9]* *syncfs(' " + ShellQuote(clean / "trace") + " || true"));
    ASSERT_GT(syncs, 0);
  }
  TempDir start("sync");
  PutRelease(start.path());
  TmuxSession tmux(start.path(),
                   Injected(start / "trace", "syncfs", "syncfs:error=EIO:when=" + std::to_string(syncs)));
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, start / "KV");
  EXPECT_EQ(200, tmux.WaitExit(20000));
  EXPECT_NE(Screen(tmux).find("--- ERROR: the installation could not be saved to the disk"), std::string::npos)
      << Screen(tmux);
}

// An install directory that its user may write and search but not read
// (mode 0300) takes the installation, and the final sync works through a
// descriptor that such a directory allows: no false "could not be saved".
TEST(HostLimits, AnInstallDirectoryThatMayNotBeReadIsSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the installer as another user";
  TempDir start("wonly");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  Shell("chmod 755 " + ShellQuote(start.path()) + " && mkdir " + ShellQuote(dir) + " && chown 65534:65534 " +
        ShellQuote(dir) + " && chmod 300 " + ShellQuote(dir));
  TmuxSession tmux(start.path(), "setpriv --reuid=65534 --regid=65534 --clear-groups ./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  EXPECT_EQ(0, tmux.WaitExit(20000)) << Screen(tmux);
  EXPECT_EQ(Screen(tmux).find("could not be saved"), std::string::npos) << Screen(tmux);
  Shell("chmod 700 " + ShellQuote(dir));
  ExpectPayloadIn(dir);
}

// A file that could not be dated (utimensat refused for the third file) is
// not a release file: it is named as not written and never takes its name
// (its temporary goes), and the run ends with 200. The others are whole and
// dated.
TEST(HostLimits, AFileThatCouldNotBeDatedIsNamed) {
  TempDir start("date");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  TmuxSession tmux(start.path(), Injected(start / "trace", "utimensat", "utimensat:error=EPERM:when=3"));
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  EXPECT_EQ(200, tmux.WaitExit(20000));
  const std::string screen = Screen(tmux);
  int named = 0;
  for (const std::string& name : PayloadNames()) {
    const bool shown = screen.find("--- ERROR: " + name + " could not be written") != std::string::npos;
    named += shown;
    EXPECT_EQ(!shown, PathExists(dir + "/" + name)) << name;
    if (shown) continue;
    EXPECT_TRUE(SameBytes(DemoPath("payload/" + name), dir + "/" + name)) << name;
    EXPECT_EQ(MTime(dir + "/" + name), ReleaseStamp()) << name;
  }
  EXPECT_EQ(named, 1) << screen;
  EXPECT_FALSE(PathExists(dir + "/KV-1070Z.$$$"));
}

// A wait for the child that the kernel keeps refusing (every wait4 fails)
// is tried again with pauses: some tens of tries in two seconds, where a
// loop that goes straight back makes tens of thousands at full processor
// time, with the terminal in the child's modes.
TEST(HostLimits, ARefusedWaitForTheChildDoesNotSpin) {
  TempDir start("wait");
  PutRelease(start.path());
  const std::string dir = start / "KV";
  Shell("mkdir " + ShellQuote(dir) + " && echo old > " + ShellQuote(dir + "/KV.EXE"));
  const std::string comspec = start / "comspec";
  Shell("printf '#!/bin/sh\\nexec sleep 0.2\\n' > " + ShellQuote(comspec) + " && chmod +x " + ShellQuote(comspec));
  const std::string trace = start / "trace";
  TmuxSession tmux(start.path(), Injected(trace, "wait4", "wait4:error=ENOMEM"), 80, 25, {"COMSPEC=" + comspec});
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  auto waits = [&] { return atoi(Shell("grep -c 'wait4(' " + ShellQuote(trace)).c_str()); };
  ASSERT_TRUE(Eventually([&] { return waits() > 0; }, 20000)) << Screen(tmux);
  SleepMs(2000);
  const int in_two_seconds = waits();
  EXPECT_LT(in_two_seconds, 100);
  EXPECT_GT(in_two_seconds, 5);  // it does go on waiting
}

}  // namespace
}  // namespace kvtest
