// The terminal failing the installer: a terminfo entry whose strings take
// string parameters, raw mode refused or not held, setting the modes back
// interrupted, reads and writes refused for now (EAGAIN) or cut short, a
// wait that keeps failing. The calls fail through a preloaded library that
// stands in front of the C library's syscall(2) for the installer alone:
// the installer's twin that makes its calls through it (the program itself
// is static and loads nothing), from the release in demo-preload/.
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

// The faults, each switched on by an environment variable:
//   KVF_RAW=EIO|NOOP      setting raw modes fails, or succeeds doing nothing
//   KVF_COOKED=errno:N    the first N settings of line-editing modes fail
//   KVF_READ=N            every Nth read of the terminal fails with EAGAIN
//   KVF_WRITE=N           writes to the terminal take at most N bytes, and
//                         every third fails with EAGAIN
//   KVF_POLL=path:errno   while `path` exists, every wait fails
const char kShim[] = R"(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

static int Errno(const char* name) {
  return !strcmp(name, "EINTR") ? EINTR : !strcmp(name, "EAGAIN") ? EAGAIN
       : !strcmp(name, "ENOMEM") ? ENOMEM : EIO;
}

// Each fault returns 1 when it strikes, with the call's result in *result:
// -1 with errno set, or 0 for modes reported set and left as they were.
static int Fail(int error, long* result) {
  errno = error;
  *result = -1;
  return 1;
}

// The kernel's modes begin with the C library's termios, flags first.
static int SetModesFault(const struct termios* t, long* result) {
  static int cooked_failed;
  const char* raw = getenv("KVF_RAW");
  const char* cooked = getenv("KVF_COOKED");
  if (!(t->c_lflag & ICANON) && raw) {
    if (!strcmp(raw, "NOOP")) return *result = 0, 1;
    return Fail(Errno(raw), result);
  }
  if ((t->c_lflag & ICANON) && cooked && cooked_failed < atoi(strchr(cooked, ':') + 1)) {
    ++cooked_failed;
    char name[16] = {0};
    memcpy(name, cooked, strcspn(cooked, ":") < 15 ? strcspn(cooked, ":") : 15);
    return Fail(Errno(name), result);
  }
  return 0;
}

static int ReadFault(int fd, long* result) {
  static int reads;
  const char* every = getenv("KVF_READ");
  return every && isatty(fd) && ++reads % atoi(every) == 0 ? Fail(EAGAIN, result) : 0;
}

// Or the write goes on with at most KVF_WRITE bytes.
static int WriteFault(int fd, long* count, long* result) {
  static int writes;
  const char* most = getenv("KVF_WRITE");
  if (most && fd > 2 && isatty(fd)) {
    if (++writes % 3 == 0) return Fail(EAGAIN, result);
    if (*count > atoi(most)) *count = atoi(most);
  }
  return 0;
}

static int PollFault(long n, long* result) {
  const char* fault = getenv("KVF_POLL");
  if (fault && n > 0) {
    char path[256] = {0};
    memcpy(path, fault, strcspn(fault, ":") < 255 ? strcspn(fault, ":") : 255);
    if (access(path, F_OK) == 0) return Fail(Errno(strchr(fault, ':') + 1), result);
  }
  return 0;
}

// The installer makes its terminal calls through syscall(2).
long syscall(long number, ...) {
  static long (*real)(long, ...);
  if (!real) real = dlsym(RTLD_NEXT, "syscall");
  va_list ap;
  long a[6];
  va_start(ap, number);
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  long result;
  int struck = number == SYS_ioctl && (a[1] == TCSETS || a[1] == TCSETSW || a[1] == TCSETSF)
                   ? SetModesFault((const struct termios*)a[2], &result)
               : number == SYS_read  ? ReadFault((int)a[0], &result)
               : number == SYS_write ? WriteFault((int)a[0], &a[2], &result)
               : number == SYS_poll || number == SYS_ppoll ? PollFault(a[1], &result)
                                     : 0;
  return struck ? result : real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
)";

// The library, built once for the whole run.
std::string ShimLibrary() {
  static TempDir* dir = new TempDir("shim");
  std::string library = *dir / "faults.so";
  if (!PathExists(library)) {
    std::string source = *dir / "faults.c";
    FILE* f = fopen(source.c_str(), "w");
    if (f) {
      fputs(kShim, f);
      fclose(f);
    }
    std::string out = Shell("cc -shared -fPIC -o " + ShellQuote(library) + " " + ShellQuote(source) + " -ldl 2>&1");
    if (!PathExists(library)) ADD_FAILURE() << "the fault library does not build: " << out;
  }
  return library;
}

// The installer with the demo release in a directory of its own, under the
// faults that `env` (NAME=VALUE words) switches on; what it writes on
// standard error goes to the file `err`.
struct Faulty {
  TempDir dir{"tfault"};
  TmuxSession tmux;

  explicit Faulty(const std::string& env)
      : tmux(dir.path(), "while [ ! -e go ]; do sleep 0.02; done; env LD_PRELOAD=" + ShellQuote(ShimLibrary()) +
                             " " + env + " ./KV-1070Z.EXE 2> err") {
    Shell("cp " + ShellQuote(BuildDir() + "/demo-preload/KV-1070Z.EXE") + " " +
          ShellQuote(BuildDir() + "/demo-preload/KV-1070Z.ZIP") + " " + ShellQuote(dir.path()));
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
    Shell("touch " + ShellQuote(flag / "on"));
    run.tmux.Resize(79, 25);  // wakes the wait that began before
    SleepMs(200);
    long long before = CpuTicks(pid);
    ASSERT_GE(before, 0) << "no processor time of the installer (" << pid << ") in /proc";
    SleepMs(1000);
    long long after = CpuTicks(pid);
    ASSERT_GE(after, 0) << "the installer (" << pid << ") was gone";
    long long used = after - before;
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
