// The Windows installer under wine, in tmux: wine's console shows the screen
// buffer on the terminal and turns the terminal's keys into console key
// events, so the harness of the Linux cases drives this program too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// The Windows build beside the Linux one (make windows), or KV_WIN_BUILD.
std::string WinBuild() {
  const char* dir = getenv("KV_WIN_BUILD");
  return dir ? dir : BuildDir() + "-win";
}

std::string WinDemo(const std::string& name) { return Absolute(WinBuild() + "/demo/" + name); }

// Why the cases cannot run here; empty when they can.
std::string Missing() {
  if (Shell("command -v wine >/dev/null && echo yes") != "yes\n") return "wine is not installed";
  if (!PathExists(WinBuild() + "/demo/KV-1070Z.EXE"))
    return "no Windows release in " + WinBuild() + "/demo (make windows)";
  return "";
}

#define SKIP_WITHOUT_WINE()                               \
  do {                                                    \
    std::string missing = Missing();                      \
    if (!missing.empty()) GTEST_SKIP() << missing;        \
  } while (0)

// One wine folder for the whole run (the prefix, a home, the folder of
// wine's server), made in a temporary folder with a wine server that stays
// up until the end, so that each case starts fast. cmake/wine-run.sh knows
// what wine needs: every wine command goes through it.
class WinePrefix {
 public:
  WinePrefix() { Shell(Run() + "wineboot -i >/dev/null 2>&1; " + Run() + "wineserver -p >/dev/null 2>&1"); }
  // The folder goes after the server.
  ~WinePrefix() { Shell(ShellQuote(KV_WINE_RUN) + " --end " + ShellQuote(dir_.path())); }
  // The start of a command line that runs the rest in this folder.
  std::string Run() const { return ShellQuote(KV_WINE_RUN) + " --in " + ShellQuote(dir_.path()) + " "; }

 private:
  TempDir dir_{"wine"};
};

const WinePrefix& Prefix() {
  static WinePrefix prefix;
  return prefix;
}

// A Linux path as wine names it: drive Z: is the root.
std::string WinPath(const std::string& path) {
  std::string win = "Z:" + Absolute(path);
  std::replace(win.begin(), win.end(), '/', '\\');
  return win;
}

// The Windows installer started in `dir` under wine, as a job of its own
// as an interactive shell starts it: wine's console leaves a Ctrl+C typed at
// the terminal to the terminal, whose SIGINT would end the harness's shell
// too. Wine gives COMSPEC its own value whatever the Unix environment says,
// so a command interpreter of the test's choosing is set by cmd for its
// child.
struct WineRun {
  explicit WineRun(const std::string& dir, const std::string& comspec = "", int cols = 80, int rows = 25)
      : tmux(dir, "bash -mc " + ShellQuote(Command(comspec)), cols, rows) {}
  static std::string Command(const std::string& comspec) {
    if (comspec.empty()) return Prefix().Run() + "wine ./KV-1070Z.EXE";
    return Prefix().Run() + "wine cmd /c " + ShellQuote("set COMSPEC=" + comspec + "&& KV-1070Z.EXE");
  }
  TmuxSession tmux;
};

void PutWinRelease(const std::string& dir) {
  Shell("cp " + ShellQuote(WinDemo("KV-1070Z.EXE")) + " " + ShellQuote(WinDemo("KV-1070Z.ZIP")) + " " +
        ShellQuote(dir));
}

// PC colours of a cell. Wine's console sends the PC's light grey on black
// as the terminal's default colours, and the rest as the sixteen ANSI ones
// (ANSI counts red, green, blue from bit 0, the PC blue, green, red).
int PcColour(int ansi, int by_default) {
  if (ansi < 0) return by_default;
  return (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2 | (ansi & 8);
}
int Fg(const Cell& c) { return PcColour(c.fg, 7); }
int Bg(const Cell& c) { return PcColour(c.bg, 0); }

std::string Text(TmuxSession& t, int row, int col, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) s += t.At(row, col + i).ch;
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The first of `len` cells in other colours; empty when all match.
std::string OffColour(TmuxSession& t, int row, int col, int len, int fg, int bg) {
  for (int i = 0; i < len; ++i) {
    Cell c = t.At(row, col + i);
    if (Fg(c) != fg || Bg(c) != bg)
      return "cell " + std::to_string(row) + "," + std::to_string(col + i) + " '" + c.ch + "' in " +
             std::to_string(Fg(c)) + " on " + std::to_string(Bg(c));
  }
  return "";
}

long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Waits until the terminal shows its cursor.
bool WaitForCursorShown(TmuxSession& t, int timeout_ms = 5000) {
  return Eventually(
      [&] {
        int row, col;
        bool visible = false;
        t.Cursor(&row, &col, &visible);
        return visible;
      },
      timeout_ms);
}

TEST(Windows, HostTestsPassUnderWine) {
  SKIP_WITHOUT_WINE();
  TempDir dir("win-unit");
  std::string out = Shell("cd " + ShellQuote(dir.path()) + " && " + Prefix().Run() + "wine " + ShellQuote(WinBuild() + "/kv_win_tests.exe") +
                          " 2>&1; echo \"exit=$?\"");
  EXPECT_NE(std::string::npos, out.find("\n0 of ")) << out;
  EXPECT_NE(std::string::npos, out.find("exit=0")) << out;
}

TEST(Windows, TitlePageCellByCellInItsColours) {
  SKIP_WITHOUT_WINE();
  TempDir dir("win-title");
  PutWinRelease(dir.path());
  Prefix();
  long start = NowMs();
  WineRun run(dir.path());
  TmuxSession& t = run.tmux;
  ASSERT_TRUE(t.WaitFor("Calverine Edition", 20000));
  printf("start to the title page under wine: %ld ms\n", NowMs() - start);
  t.Snapshot();
  const std::string word = "*INSTALLATION*";
  std::vector<int> colours = WordColours(139);
  std::string wrong;
  for (int r = 0; r < 24 && wrong.empty(); ++r)
    for (int c = 0; c < 80 && wrong.empty(); ++c) {
      if (r >= 3 && r <= 19 && c >= 4 && c <= 74) continue;  // the splash box
      int i = r * 80 + c;
      Cell cell = t.At(r, c);
      if (cell.ch != std::string(1, word[i % 14]) || Fg(cell) != colours[i / 14] || Bg(cell) != 0)
        wrong = "cell " + std::to_string(r) + "," + std::to_string(c) + " '" + cell.ch + "' in " +
                std::to_string(Fg(cell)) + " on " + std::to_string(Bg(cell));
    }
  EXPECT_EQ("", wrong);
  const int first_five[] = {13, 12, 14, 1, 5};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(word, Text(t, 0, 14 * k, 14)) << "word " << k;
    EXPECT_EQ("", OffColour(t, 0, 14 * k, 14, first_five[k], 0)) << "word " << k;
  }
  std::string prompt = std::string(18, ' ') + "Press any key to begin installation procedure";
  EXPECT_EQ(prompt + std::string(80 - prompt.size(), ' '), Text(t, 24, 0, 80));
  EXPECT_EQ("", OffColour(t, 24, 0, 80, 0, 7));
  EXPECT_EQ("╒" + Repeat("═", 67) + "╕", Text(t, 3, 5, 69));
  EXPECT_EQ("╘" + Repeat("═", 67) + "╛", Text(t, 19, 5, 69));
  for (int r = 4; r <= 18; ++r) {
    EXPECT_EQ("│", Text(t, r, 5, 1)) << "row " << r;
    EXPECT_EQ("│", Text(t, r, 73, 1)) << "row " << r;
  }
  EXPECT_EQ("", OffColour(t, 3, 4, 71, 0, 7));
  EXPECT_EQ("", OffColour(t, 19, 4, 71, 0, 7));
  EXPECT_EQ("Calverine Edition", Text(t, 12, 32, 17));
  EXPECT_EQ("", OffColour(t, 12, 32, 17, 1, 7));  // the logo's blue on grey
  EXPECT_NE(std::string::npos, Text(t, 13, 15, 50).find("Single-line ß1070 / 29 May '92"));
  // Ctrl+C is a key like any other and stops nothing: the licence follows.
  // Escape there cancels, and the console comes back as it was.
  t.Key("C-c");
  ASSERT_TRUE(t.WaitFor("if you understand and accept"));
  t.Snapshot();
  EXPECT_EQ("┌SOFTWARE LICENSE AGREEMENT" + Repeat("─", 52) + "┐", Text(t, 2, 0, 80));
  EXPECT_EQ("TERMS and CONDITIONS:", Text(t, 5, 2, 21));
  EXPECT_EQ("", OffColour(t, 5, 2, 21, 14, 0));  // emphasised: yellow
  EXPECT_EQ("Haldrenne will assume ABSOLUTELY NO LIABILITY", Text(t, 5, 25, 45));
  EXPECT_EQ("", OffColour(t, 5, 25, 45, 3, 0));  // ordinary text: cyan
  EXPECT_EQ("AGREEMENT: ESC", Text(t, 0, 0, 14));
  EXPECT_EQ("", OffColour(t, 21, 62, 5, 0, 7));  // the answer field being edited
  t.Key("Escape");
  ASSERT_EQ(0, t.WaitExit(10000));
  EXPECT_EQ("K'Varrel installation cancelled.", t.Row(0));
  EXPECT_EQ(t.ModesBefore(), t.ModesAfter());
  EXPECT_TRUE(WaitForCursorShown(t));
}

// Processor time so far of the installer's process running in `dir`, in
// clock ticks; -1 when there is none.
long CpuTicksOfInstallerIn(const std::string& dir) {
  std::string pid = Shell("for p in $(pgrep -x KV-1070Z.EXE); do [ \"$(readlink /proc/$p/cwd)\" = " +
                          ShellQuote(Absolute(dir)) + " ] && echo $p; done | head -1");
  return pid.empty() ? -1 : CpuTicks(std::stoi(pid));
}

TEST(Windows, WaitingForAKeyUsesNoProcessorTime) {
  SKIP_WITHOUT_WINE();
  TempDir dir("win-idle");
  PutWinRelease(dir.path());
  WineRun run(dir.path());
  ASSERT_TRUE(run.tmux.WaitFor("Calverine Edition", 20000));
  long before = CpuTicksOfInstallerIn(dir.path());
  ASSERT_GE(before, 0);
  Shell("sleep 2");
  long after = CpuTicksOfInstallerIn(dir.path());
  ASSERT_GE(after, 0) << "the installer under wine was gone after 2 s of waiting";
  long ms = (after - before) * 1000 / std::stol(Shell("getconf CLK_TCK"));
  printf("processor time while waiting 2 s for a key under wine: %ld ms\n", ms);
  EXPECT_LT(ms, 50);
}

TEST(Windows, RefusalsFollowThePromptAndNeverReachStandardOutput) {
  SKIP_WITHOUT_WINE();
  TempDir dir("win-refuse");
  PutWinRelease(dir.path());
  {
    TmuxSession t(dir.path(), "echo 'C:\\KV>KV-1070Z'; " + Prefix().Run() + "wine ./KV-1070Z.EXE x > out.txt", 80, 25);
    ASSERT_EQ(200, t.WaitExit(20000));
    EXPECT_EQ("C:\\KV>KV-1070Z", t.Row(0));
    EXPECT_EQ("No parameters are applicable", t.Row(1));
    EXPECT_EQ("", FileBytes(dir / "out.txt"));
    EXPECT_EQ(t.ModesBefore(), t.ModesAfter());
  }
  std::string out = Shell("cd " + ShellQuote(dir.path()) + " && setsid -w " + Prefix().Run() +
                          "wine ./KV-1070Z.EXE </dev/null 2>&1 >/dev/null; echo \"exit=$?\"");
  EXPECT_EQ("KV-1070Z: no console to run on\r\nexit=200\n", out);
}

TEST(Windows, SmallConsoleShowsTheNoticeAndNoPage) {
  SKIP_WITHOUT_WINE();
  TempDir dir("win-small");
  PutWinRelease(dir.path());
  Prefix();
  WineRun run(dir.path(), "", 70, 20);
  TmuxSession& t = run.tmux;
  ASSERT_TRUE(t.WaitFor("Please enlarge the console window to 80 x 25", 20000));
  t.Type("x");  // dropped: nothing acts on a page the user cannot see
  EXPECT_FALSE(t.WaitFor("INSTALLATION", 500));
  EXPECT_FALSE(t.WaitFor("AGREE", 0));
  EXPECT_TRUE(RowsBlank(t, 1, 19));
}

TEST(Windows, FreshInstallationIntoAWindowsPath) {
  SKIP_WITHOUT_WINE();
  TempDir start("win-inst");
  PutWinRelease(start.path());
  const std::string typed = WinPath(start.path()) + "\\new";
  const std::string target = start / "NEW";  // created as the installer spells it
  {
    WineRun run(start.path());
    TmuxSession& t = run.tmux;
    ASSERT_TRUE(t.WaitFor("Press any key", 20000));
    ASSERT_TRUE(WalkToReleasePage(t));
    t.Key("F10");  // the integrity test of the demo archive
    ASSERT_TRUE(t.WaitFor("DIRECTORY TO INSTALL K'VARREL", 10000)) << t.Row(0);
    EXPECT_FALSE(t.WaitFor("RELEASE FILE CORRUPT", 0));
    ConfirmInstallDir(t, typed);
    ASSERT_EQ(0, t.WaitExit(30000));
    std::vector<std::string> lines = t.Lines();
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ("└" + Repeat("─", 78) + "┘", lines[19]);
    EXPECT_EQ(t.ModesBefore(), t.ModesAfter());
    EXPECT_TRUE(WaitForCursorShown(t));
  }
  std::vector<std::string> payload = ListDir(WinDemo("payload"));
  ASSERT_EQ(17u, payload.size());
  std::vector<std::string> expected = payload;
  expected.push_back("KVARREL.INS");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ListDir(target));
  for (const std::string& name : payload) {
    EXPECT_TRUE(SameBytes(WinDemo("payload/" + name), target + "/" + name)) << name;
    EXPECT_EQ(ReleaseStamp(), MTime(target + "/" + name)) << name;
  }
  const std::string record = Upper(WinPath(start.path())) + "\r\n" + Upper(typed) + "\r\n";
  EXPECT_EQ(record, FileBytes(target + "/KVARREL.INS"));
}

// An earlier release: program files, configuration files and a node list;
// the test command interpreter of the Windows build makes the backup.
TEST(Windows, UpgradeBacksUpThroughTheCommandInterpreter) {
  SKIP_WITHOUT_WINE();
  TempDir start("win-upg");
  PutWinRelease(start.path());
  const std::string dir = start / "KV";
  Shell("mkdir -p " + ShellQuote(dir));
  for (const char* name : {"KV.EXE", "KVUTIL.EXE", "A.DSI", "B.DSI", "NODELIST.AUT", "STALE.TXT"})
    Shell("printf 'old %s\\r\\n' " + ShellQuote(name) + " > " + ShellQuote(dir + "/" + name));
  {
    WineRun run(start.path(), WinPath(WinBuild() + "/kvcomspec.exe"));
    TmuxSession& t = run.tmux;
    ASSERT_TRUE(t.WaitFor("Press any key", 20000));
    ASSERT_TRUE(WalkToInstallPage(t, false));
    ConfirmInstallDir(t, WinPath(dir));
    ASSERT_EQ(0, t.WaitExit(30000));
    EXPECT_NE(std::string::npos, t.Row(21).find("Upgrade to ß1070 is complete.")) << t.Row(21);
    EXPECT_EQ(t.ModesBefore(), t.ModesAfter());
  }
  EXPECT_EQ((std::vector<std::string>{"A.DSI", "B.DSI", "KVARREL.AUT", "NODELIST.AUT"}),
            ZipNames(dir + "/OLD-CFG.ZIP"));
  EXPECT_EQ("; K'Varrel configuration export\r\nNODE 1:100/200\r\n", FileBytes(dir + "/KVARREL.AUT"));
  for (const std::string& name : ListDir(WinDemo("payload"))) {
    EXPECT_TRUE(SameBytes(WinDemo("payload/" + name), dir + "/" + name)) << name;
    EXPECT_EQ(ReleaseStamp(), MTime(dir + "/" + name)) << name;
  }
}

}  // namespace
}  // namespace kvtest
