// The terminal failing the installer: a terminfo entry whose strings take
// string parameters, raw mode refused or not held, setting the modes back
// interrupted, reads and writes refused for now (EAGAIN) or cut short, a
// wait that keeps failing. The calls fail through kv_faults, the tracer
// that stands between the installer alone and the kernel (its children run
// untraced): the program itself, from the demo release.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

const char kTitle[] = "Press any key";
const char kLicence[] = "if you understand and accept";
const char kCancelled[] = "K'Varrel installation cancelled.";

// The faults, each switched on by a setting of kv_faults
// (tests/support/syscall_faults.h):
//   KVF_RAW=EIO|NOOP      setting raw modes fails, or succeeds doing nothing
//   KVF_COOKED=errno:N    the first N settings of line-editing modes fail
//   KVF_READ=N            every Nth read of the terminal fails with EAGAIN
//   KVF_WRITE=N           writes to the terminal take at most N bytes, and
//                         every third fails with EAGAIN
//   KVF_POLL=path:errno   while `path` exists, every wait fails

// The parent of process `pid` (under kv_faults: the tracer), 0 if none.
int ParentOf(int pid) {
  std::string stat = FileBytes("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  // After the name: the state, then the parent.
  return paren == std::string::npos ? 0 : atoi(stat.c_str() + stat.find(' ', paren + 2) + 1);
}

// The installer with the demo release in a directory of its own, under the
// faults that `env` (NAME=VALUE words) switches on; what it writes on
// standard error goes to the file `err`.
struct Faulty {
  TempDir dir{"tfault"};
  TmuxSession tmux;

  explicit Faulty(const std::string& env)
      : tmux(dir.path(), "while [ ! -e go ]; do sleep 0.02; done; env " + env + " " +
                             ShellQuote(BuildDir() + "/kv_faults") + " ./KV-1070Z.EXE 2> err") {
    Shell("cp " + ShellQuote(BuildDir() + "/demo/KV-1070Z.EXE") + " " + ShellQuote(BuildDir() + "/demo/KV-1070Z.ZIP") +
          " " + ShellQuote(dir.path()));
    Shell("touch " + ShellQuote(dir / "go"));
  }

  // From the title page to the licence, then cancelled.
  bool TitleThenCancel() {
    if (!tmux.WaitFor(kTitle)) return false;
    tmux.Type("x");
    if (!tmux.WaitFor(kLicence)) return false;
    tmux.Key("Escape");
    return tmux.WaitFor(kCancelled);
  }

  std::string Err() { return FileBytes(dir / "err"); }
};

// A terminfo entry, compiled into a private database, whose cursor shape
// (Ss) and character insertion (ich) take a string: formatted with a number
// it would be followed as a pointer. Such a string counts as absent.
TEST(TerminalFaults, StringParametersInTerminfoAreNotUsed) {
  TempDir db("terminfo");
  std::string source = db / "src";
  Shell("infocmp -x xterm-256color | sed '1,/^xterm-256color|/s/^xterm-256color|/kv-string-params|/; "
        "s/Ss=[^,]*,/Ss=\\\\E[%p1%s q,/; s/\\bich=[^,]*,/ich=\\\\E[%p1%s@,/' > " +
        ShellQuote(source));
  Shell("tic -x -o " + ShellQuote(db.path()) + " " + ShellQuote(source) + " 2>/dev/null");
  ASSERT_NE(std::string::npos,
            Shell("TERMINFO=" + ShellQuote(db.path()) + " infocmp -x kv-string-params").find("Ss=\\E[%p1%s q"))
      << "the entry was not compiled";
  Faulty run("TERMINFO=" + ShellQuote(db.path()) + " TERM=kv-string-params");
  EXPECT_TRUE(run.TitleThenCancel());
  EXPECT_EQ(0, run.tmux.WaitExit());
  EXPECT_EQ(run.tmux.ModesBefore(), run.tmux.ModesAfter());
}

// Raw mode that the terminal refuses, or reports set while nothing changed:
// the pages cannot take single keys, so the installer says so and ends.
TEST(TerminalFaults, RawModeThatDoesNotHoldEndsTheRun) {
  for (const char* fault : {"KVF_RAW=EIO", "KVF_RAW=NOOP"}) {
    Faulty run(fault);
    EXPECT_EQ(200, run.tmux.WaitExit()) << fault;
    EXPECT_EQ("KV-1070Z: the terminal refuses raw mode\n", run.Err()) << fault;
    EXPECT_FALSE(run.tmux.WaitFor(kTitle, 0)) << fault;
    EXPECT_EQ(run.tmux.ModesBefore(), run.tmux.ModesAfter()) << fault;
  }
}

// The terminal's own modes come back although setting them is interrupted
// or refused for now the first times.
TEST(TerminalFaults, TheModesComeBackThroughInterruptions) {
  for (const char* fault : {"KVF_COOKED=EINTR:3", "KVF_COOKED=EAGAIN:5"}) {
    Faulty run(fault);
    EXPECT_TRUE(run.TitleThenCancel()) << fault;
    EXPECT_EQ(0, run.tmux.WaitExit()) << fault;
    EXPECT_EQ(run.tmux.ModesBefore(), run.tmux.ModesAfter()) << fault;
  }
}

// Reads that are refused for now are no hang-up: every key still arrives.
TEST(TerminalFaults, ReadsRefusedForNowLoseNoKey) {
  Faulty run("KVF_READ=2");
  EXPECT_TRUE(run.TitleThenCancel());
  EXPECT_EQ(0, run.tmux.WaitExit());
  EXPECT_EQ(run.tmux.ModesBefore(), run.tmux.ModesAfter());
}

// Writes taken piece by piece and refused for now: the pages and the way
// out arrive whole, so the terminal leaves keypad-transmit mode and shows
// its cursor.
TEST(TerminalFaults, WritesCutShortOrRefusedArriveWhole) {
  Faulty run("KVF_WRITE=7");
  ASSERT_TRUE(run.TitleThenCancel());
  EXPECT_EQ(0, run.tmux.WaitExit());
  EXPECT_EQ(0, run.tmux.KeypadFlag());
  int row = 0, col = 0;
  bool visible = false;
  run.tmux.Cursor(&row, &col, &visible);
  EXPECT_TRUE(visible);
  EXPECT_EQ(run.tmux.ModesBefore(), run.tmux.ModesAfter());
}

// A wait that keeps failing never spins: interrupted over and over it costs
// little processor time and the run goes on; failing for another reason it
// ends as a hang-up, with the terminal given back.
TEST(TerminalFaults, AWaitThatKeepsFailingDoesNotSpin) {
  {
    TempDir flag("pollflag");
    Faulty run("KVF_POLL=" + flag / "on" + ":EINTR");
    ASSERT_TRUE(run.tmux.WaitFor(kTitle));
    int pid = run.tmux.ProgramPid();
    ASSERT_NE(0, pid);
    // The tracer works for every call the installer makes: a spin costs
    // the two of them.
    const int tracer = ParentOf(pid);
    ASSERT_GT(tracer, 0);
    Shell("touch " + ShellQuote(flag / "on"));
    run.tmux.Resize(79, 25);  // wakes the wait that began before
    SleepMs(200);
    long long before = CpuTicks(pid), tracer_before = CpuTicks(tracer);
    ASSERT_GE(before, 0) << "no processor time of the installer (" << pid << ") in /proc";
    ASSERT_GE(tracer_before, 0) << "no processor time of the tracer (" << tracer << ") in /proc";
    SleepMs(1000);
    long long after = CpuTicks(pid), tracer_after = CpuTicks(tracer);
    ASSERT_GE(after, 0) << "the installer (" << pid << ") was gone";
    long long used = after - before + tracer_after - tracer_before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "ticks in one second of failing waits";
    Shell("rm " + ShellQuote(flag / "on"));
    run.tmux.Resize(80, 25);
    EXPECT_TRUE(run.TitleThenCancel());
    EXPECT_EQ(0, run.tmux.WaitExit());
  }
  {
    TempDir flag("pollflag");
    Faulty run("KVF_POLL=" + flag / "on" + ":ENOMEM");
    ASSERT_TRUE(run.tmux.WaitFor(kTitle));
    Shell("touch " + ShellQuote(flag / "on"));
    run.tmux.Resize(79, 25);
    EXPECT_EQ(128 + 1, run.tmux.WaitExit(5000)) << "the end of a hang-up";
    EXPECT_EQ(run.tmux.ModesBefore(), run.tmux.ModesAfter());
  }
}

}  // namespace
}  // namespace kvtest
