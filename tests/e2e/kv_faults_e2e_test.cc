// kv_faults, the tracer that the terminal fault cases and the sweep's short
// transfers run the installer under, stands between that process and the
// kernel alone: the command ends as it would untraced and kv_faults with it,
// its stops and continuations are its own, its children run untraced, and
// it sees none of the settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// kv_faults running `script` in sh, started in the background in a
// process group of its own that is not orphaned (this process, its
// parent, stands in another group of the session): the kernel stops such a
// group for SIGTSTP, where it would ignore the signal in an orphaned one,
// as under a test runner that starts its tests in a session of their own.
pid_t StartTraced(const std::string& script) {
  const std::string tracer = BuildDir() + "/kv_faults";
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl(tracer.c_str(), tracer.c_str(), "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

// The one child of `pid` (kv_faults: the command), 0 while it has none.
int ChildOf(pid_t pid) {
  std::string kids = FileBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return atoi(kids.c_str());
}

char State(int pid) {
  std::string stat = FileBytes("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

TEST(KvFaults, EndsAsTheCommandEnds) {
  struct {
    const char* script;
    bool signalled;
    int code;  // the exit code or the signal
  } const cases[] = {
      {"exit 0", false, 0}, {"exit 7", false, 7}, {"kill -TERM $$", true, SIGTERM}, {"kill -SEGV $$", true, SIGSEGV}};
  for (const auto& c : cases) {
    int status = WaitStatus(StartTraced(c.script));
    if (c.signalled) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.code) << c.script << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << c.script << ": status " << status;
    }
  }
}

// The command is traced, its children are not, and neither sees a setting.
TEST(KvFaults, TracesTheCommandAloneAndHidesTheSettings) {
  std::string out = Shell("KVF_READ=3 KVF_POLL=/nowhere:EIO " + ShellQuote(BuildDir() + "/kv_faults") +
                          " KVF_WRITE=9 /bin/sh -c 'grep TracerPid /proc/$$/status; "
                          "/bin/sh -c \"grep TracerPid /proc/\\$\\$/status\"; env | grep -c ^KVF_'");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  ASSERT_EQ(3u, lines.size()) << out;
  EXPECT_NE("TracerPid:\t0", lines[0]) << "the command runs untraced";
  EXPECT_EQ("TracerPid:\t0", lines[1]) << "the command's child is traced";
  EXPECT_EQ("0", lines[2]) << "settings in the command's environment";
}

TEST(KvFaults, RefusesSettingsItCannotRead) {
  for (const char* setting : {"KVF_READ=0", "KVF_RAW=EWHAT", "KVF_POLL=nocolon"}) {
    std::string out = Shell(ShellQuote(BuildDir() + "/kv_faults") + " " + setting + " /bin/true 2>&1; echo \" $?\"");
    EXPECT_NE(std::string::npos, out.find(" 125\n")) << setting << ": " << out;
  }
}

// Stopped and continued as it would be untraced, then ended by a signal.
TEST(KvFaults, StopsAndContinuesWithTheCommand) {
  for (int stop : {SIGSTOP, SIGTSTP}) {
    TempDir dir("kvfaults");
    const std::string ticks = dir / "ticks";
    pid_t tracer = StartTraced("while :; do echo >> " + ShellQuote(ticks) + "; sleep 0.05; done");
    int pid = 0;
    ASSERT_TRUE(Eventually([&] { return (pid = ChildOf(tracer)) > 0 && State(pid) != '?'; }));
    kill(pid, stop);
    EXPECT_TRUE(Eventually([&] { return State(pid) == 't' || State(pid) == 'T'; })) << stop;
    // Still stopped a while later: nothing continued it.
    SleepMs(200);
    const size_t stopped_at = FileBytes(ticks).size();
    SleepMs(300);
    EXPECT_TRUE(State(pid) == 't' || State(pid) == 'T') << stop << ": " << State(pid);
    EXPECT_EQ(stopped_at, FileBytes(ticks).size()) << stop << ": the stopped shell went on";
    kill(pid, SIGCONT);
    EXPECT_TRUE(Eventually([&] { return FileBytes(ticks).size() > stopped_at + 2; })) << stop << ": not continued";
    kill(pid, SIGKILL);
    int status = WaitStatus(tracer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stop << ": status " << status;
  }
}

}  // namespace
}  // namespace kvtest
