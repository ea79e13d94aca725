// The installer's refusals at start-up, on a real terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// A copy of the demo installer in `dir`, changed by `edit` (a shell command
// run inside it).
void PutInstallerCopy(const TempDir& dir, const std::string& edit) {
  // Chained with && so that a failed copy or cd stops `edit` from running in the test's own
  // working directory.
  Shell("cp " + ShellQuote(DemoPath("KV-1070Z.EXE")) + " " + ShellQuote(dir.path()) + "/ && cd " +
        ShellQuote(dir.path()) + " && " + edit);
}

TEST(StartUp, RefusalLinesFollowThePrompt) {
  struct Case {
    const char* what;
    const char* edit;
    // Pasted straight after the program name, so it brings its own leading space.
    const char* args;
    const char* line;
  } cases[] = {
      {"an argument", "true", " x", "No parameters are applicable"},
      {"cut to 46360 bytes", "truncate -s 46360 KV-1070Z.EXE", "", "Release file empty"},
      {"one byte appended", "printf x >> KV-1070Z.EXE", "", "Release file invalid"},
  };
  for (const Case& c : cases) {
    TempDir dir("start");
    PutInstallerCopy(dir, c.edit);
    // The echoed prompt takes row 0, so the refusal must land on row 1 without wiping it. Standard
    // output goes to out.txt, which has to stay empty: the line reaches the screen another way.
    TmuxSession tmux(dir.path(), "echo 'C:\\KV>KV-1070Z'; ./KV-1070Z.EXE" + std::string(c.args) + " > out.txt");
    ASSERT_EQ(200, tmux.WaitExit()) << c.what;
    EXPECT_EQ("C:\\KV>KV-1070Z", tmux.Row(0)) << c.what;
    EXPECT_EQ(c.line, tmux.Row(1)) << c.what;
    EXPECT_EQ("", FileBytes(dir / "out.txt")) << c.what;
    EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter()) << c.what;
  }
}

TEST(StartUp, NoTerminalIsOneLineOnStandardError) {
  // setsid starts a session with no controlling terminal, and -w waits so that $? is the
  // installer's status. 2>&1 comes before >/dev/null, so only standard error is captured.
  std::string out = Shell("setsid -w " + BuildDir() + "/demo/KV-1070Z.EXE </dev/null 2>&1 >/dev/null; echo \"exit=$?\"");
  EXPECT_NE(std::string::npos, out.find("exit=200")) << out;
  // One newline ends the message, the other the exit= line.
  EXPECT_EQ(2, std::count(out.begin(), out.end(), '\n')) << out;
}

TEST(StartUp, WaitingForAKeyUsesNoProcessorTime) {
  TempDir dir("start");
  PutInstallerCopy(dir, "true");
  TmuxSession tmux(dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(tmux.WaitFor("Press any key"));
  int pid = tmux.ProgramPid();
  ASSERT_NE(0, pid);
  long long before = CpuTicks(pid);
  ASSERT_GE(before, 0) << "no processor time of the installer in /proc/" << pid << "/stat";
  Shell("sleep 5");
  long long after = CpuTicks(pid);
  ASSERT_GE(after, 0) << "the installer (" << pid << ") was gone after 5 s of waiting";
  long ticks_per_second = std::stol(Shell("getconf CLK_TCK"));
  // At 100 ticks per second one tick is 10 ms: 4 ticks give 40 and pass, 5 give 50 and fail.
  long long ms = (after - before) * 1000 / ticks_per_second;
  printf("processor time while waiting 5 s for a key: %lld ms\n", ms);
  EXPECT_LT(ms, 50);
}

}  // namespace
}  // namespace kvtest
