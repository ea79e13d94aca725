// The program file on its own: the static installer in a root that holds
// nothing but it, its archive and one terminfo entry, and the arm64 program
// under qemu-aarch64, page for page the x86-64 program's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// The program's path, also where it lies in the sbin folders that an
// ordinary PATH (as the empty environment of a fresh machine gives) leaves
// out, as chroot; "" when there is none.
std::string Find(const std::string& program) {
  std::string path = Shell("PATH=$PATH:/usr/sbin:/sbin command -v " + program + " 2>/dev/null");
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// 29 May 1992 17:00:00 in UTC: a root without zone files keeps UTC.
const long kReleaseStampUtc = 707158800;

// The seventeen payload files and the record in `dir`, the payload the
// release's and dated `stamp`.
void ExpectInstalledIn(const std::string& dir, long stamp) {
  std::vector<std::string> expected = PayloadNames();
  expected.push_back("KVARREL.INS");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ListDir(dir));
  for (const std::string& name : PayloadNames()) {
    EXPECT_TRUE(SameBytes(DemoPath("payload/" + name), dir + "/" + name)) << name;
    EXPECT_EQ(stamp, MTime(dir + "/" + name)) << name;
  }
}

// The fresh road into `typed` (a directory that does not exist yet).
void WalkFreshRoad(TmuxSession& tmux, const std::string& typed) {
  ASSERT_TRUE(WalkToInstallPage(tmux, true));
  ConfirmInstallDir(tmux, typed);
  ASSERT_EQ(0, tmux.WaitExit(60000));
}

TEST(ProgramFile, RunsInARootWithNothingButItsFilesAndOneTerminfoEntry) {
  if (geteuid() != 0) GTEST_SKIP() << "a root of its own needs root (chroot, mknod, a private mount of /proc)";
  const std::string chroot = Find("chroot");
  if (Find("unshare").empty() || chroot.empty()) GTEST_SKIP() << "unshare or chroot is missing";
  if (Shell("unshare -m true 2>/dev/null && echo yes") != "yes\n")
    GTEST_SKIP() << "no mount namespace of its own may be made here";
  const std::string entry = Shell("find /usr/share/terminfo /lib/terminfo -name xterm-256color 2>/dev/null | head -n 1");
  if (entry.empty()) GTEST_SKIP() << "no terminfo entry for xterm-256color";
  TempDir root("root");
  const std::string r = root.path();
  PutRelease(r);
  // What the kernel gives every process: its terminal and /proc (the
  // installer reads its own file through /proc/self/exe).
  Shell("mkdir -p " + ShellQuote(r + "/usr/share/terminfo/x") + " " + ShellQuote(r + "/dev") + " " +
        ShellQuote(r + "/proc") + " && cp " + ShellQuote(entry.substr(0, entry.size() - 1)) + " " +
        ShellQuote(r + "/usr/share/terminfo/x/") + " && mknod " + ShellQuote(r + "/dev/tty") + " c 5 0");
  if (!PathExists(r + "/dev/tty")) GTEST_SKIP() << "no device node may be made here";
  // Nothing of a system: no /lib, no /etc (no zone file: UTC).
  EXPECT_EQ("./KV-1070Z.EXE\n./KV-1070Z.ZIP\n./dev\n./dev/tty\n./proc\n./usr\n./usr/share\n./usr/share/terminfo\n"
            "./usr/share/terminfo/x\n./usr/share/terminfo/x/xterm-256color\n",
            Shell("cd " + ShellQuote(r) + " && find . -mindepth 1 | LC_ALL=C sort"));
  {
    TmuxSession tmux(r, "env -u TZ TERM=xterm-256color unshare -m sh -c 'mount -t proc proc " + ShellQuote(r) +
                            "/proc && exec " + chroot + " " + ShellQuote(r) + " /KV-1070Z.EXE'");
    WalkFreshRoad(tmux, "/new");
    EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  }
  ExpectInstalledIn(r + "/NEW", kReleaseStampUtc);
  const std::string record = "C:\r\n/NEW\r\n";  // the root is the release directory
  EXPECT_EQ(record, FileBytes(r + "/KVARREL.INS"));
  EXPECT_EQ(record, FileBytes(r + "/NEW/KVARREL.INS"));
}

// The screen's text with `folder` (the release's own folder name, in any
// case) as FOLDER, then every cell's colours and attributes.
std::string Screen(TmuxSession& tmux, const std::string& folder) {
  std::string screen;
  for (std::string line : tmux.Lines()) {
    for (const std::string& name : {folder, Upper(folder)}) {
      for (size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), "FOLDER");
    }
    screen += line + "\n";
  }
  tmux.Snapshot();
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      Cell c = tmux.At(row, col);
      screen += std::to_string(c.fg) + "," + std::to_string(c.bg) + (c.bold ? "b" : "") + (c.reverse ? "r" : "") + " ";
    }
    screen += "\n";
  }
  return screen;
}

// The pages of the fresh road as `command` shows them in `dir` (the release
// there), into the directory NEW: the title, the licence, the release and
// the install directory pages, and the last screen.
std::vector<std::string> FreshRoadPages(const std::string& dir, const std::string& command) {
  const std::string folder = dir.substr(dir.rfind('/') + 1);
  std::vector<std::string> pages;
  TmuxSession tmux(dir, "env TZ=UTC0 " + command);
  if (!tmux.WaitFor("Press any key", 20000)) return {"no title page"};
  pages.push_back(Screen(tmux, folder));
  tmux.Type("x");
  if (!tmux.WaitFor("if you understand and accept")) return {"no licence page"};
  pages.push_back(Screen(tmux, folder));
  tmux.Type("agree");
  tmux.Key("Enter");
  if (!tmux.WaitFor("DIRECTORY CONTAINING RELEASE")) return {"no release page"};
  pages.push_back(Screen(tmux, folder));
  tmux.Key("F10");
  if (!tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL", 30000)) return {"no install page"};
  pages.push_back(Screen(tmux, folder));
  ConfirmInstallDir(tmux, dir + "/new");
  if (tmux.WaitExit(120000) != 0) return {"the run did not end with exit 0"};
  pages.push_back(Screen(tmux, folder));
  return pages;
}

TEST(ProgramFile, TheArm64ProgramUnderQemuShowsThePagesOfTheX8664Program) {
  if (Find("qemu-aarch64").empty()) GTEST_SKIP() << "qemu-aarch64 is missing (Debian's qemu-user)";
  const std::string arm_demo = BuildDir() + "-arm64/demo";
  if (!PathExists(arm_demo + "/KV-1070Z.EXE")) {
    const std::string program = BuildDir() + "-arm64/kvinstall";
    if (PathExists(program))
      GTEST_SKIP() << "the arm64 program is " << Shell("stat -c %s " + ShellQuote(program) + " | tr -d '\\n'")
                   << " bytes, more than a package's stub may hold: no arm64 release to run";
    GTEST_SKIP() << "no arm64 release in " << arm_demo << " (make arm64)";
  }
  TempDir x86("x86"), arm("arm");
  PutRelease(x86.path());
  Shell("cp " + ShellQuote(arm_demo + "/KV-1070Z.EXE") + " " + ShellQuote(arm_demo + "/KV-1070Z.ZIP") + " " +
        ShellQuote(arm.path()));
  ASSERT_EQ("ARM aarch64", Shell("file -b " + ShellQuote(arm / "KV-1070Z.EXE") + " | cut -d, -f2 | sed 's/^ //'")
                               .substr(0, 11));
  // Folders of the same length, so that the fields that show them match.
  ASSERT_EQ(x86.path().size(), arm.path().size());
  std::vector<std::string> x86_pages = FreshRoadPages(x86.path(), "./KV-1070Z.EXE");
  std::vector<std::string> arm_pages = FreshRoadPages(arm.path(), "qemu-aarch64 ./KV-1070Z.EXE");
  ASSERT_EQ(5u, x86_pages.size()) << x86_pages[0];
  ASSERT_EQ(5u, arm_pages.size()) << arm_pages[0];
  for (size_t i = 0; i < x86_pages.size(); ++i) EXPECT_EQ(x86_pages[i], arm_pages[i]) << "page " << i;
  ExpectInstalledIn(arm / "NEW", kReleaseStampUtc);
  const std::string record = DosName(arm.path()) + "\r\n" + Upper(arm.path() + "/new") + "\r\n";
  EXPECT_EQ(record, FileBytes(arm / "KVARREL.INS"));
  EXPECT_EQ(record, FileBytes(arm / "NEW/KVARREL.INS"));
}

}  // namespace
}  // namespace kvtest
