// The terminal as the installer takes it over and gives it back: raw and
// keypad-transmit mode from start-up, the PC codes of modified keys, the
// small-terminal notice, the ways out by signal and hang-up, a locale that
// is not UTF-8, a terminal that cannot move its cursor.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

const char kTitle[] = "Calverine Edition";
const char kLicence[] = "if you understand and accept";
const char kNotice[] = "Please enlarge the terminal to 80 x 25";
const char kCancelled[] = "K'Varrel installation cancelled.";


// The characters of `len` cells, from a fresh snapshot.
std::string Cells(TmuxSession& tmux, int row, int col, int len) {
  tmux.Snapshot();
  std::string text;
  for (int i = 0; i < len; ++i) text += tmux.At(row, col + i).ch;
  return text;
}

bool CursorAt(TmuxSession& tmux, int row, int col) {
  int r = -1, c = -1;
  bool visible = false;
  tmux.Cursor(&r, &c, &visible);
  return r == row && c == col && visible;
}

// A directory of its own holding the demo release.
struct Release {
  TempDir dir{"term"};
  Release() { PutRelease(dir.path()); }
};

// The installer as the foreground job of a shell with job control: a
// process group of its own that the terminal reads for, whose parent waits
// for it to end and does not mind it stopping.
const char kForegroundJob[] =
    "perl -MPOSIX -e '$SIG{TTOU} = \"IGNORE\"; my $pid = fork; "
    "if (!$pid) { setpgid(0, 0); tcsetpgrp(0, getpgrp); $SIG{TTOU} = \"DEFAULT\"; exec @ARGV; "
    "POSIX::_exit(127) } setpgid($pid, $pid); waitpid($pid, 0); my $status = $?; "
    "tcsetpgrp(0, getpgrp); exit($status & 127 ? 128 + ($status & 127) : $status >> 8)' ";

TEST(Terminal, AKeyTypedAheadDoesNotEndTheTitlePage) {
  Release release;
  TmuxSession tmux(release.dir.path(), "while [ ! -e go ]; do sleep 0.02; done; ./KV-1070Z.EXE");
  tmux.Type("x");  // at the shell, without Enter
  ASSERT_TRUE(tmux.WaitFor("x"));
  Shell("touch " + ShellQuote(release.dir / "go"));
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  EXPECT_TRUE(InputTaken(tmux, kTitle)) << "the key typed ahead ended the title page";
  EXPECT_FALSE(tmux.WaitFor("SOFTWARE LICENSE AGREEMENT", 0));
  tmux.Type("q");
  EXPECT_TRUE(tmux.WaitFor(kLicence));
}

TEST(Terminal, KeypadTransmitModeWhileRunning) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  EXPECT_EQ(1, tmux.KeypadFlag());
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor(kLicence));
  tmux.Key("Escape");
  ASSERT_EQ(0, tmux.WaitExit());
  EXPECT_EQ(0, tmux.KeypadFlag());
}

// tmux sends xterm's forms: Shift+F10 ESC [ 21;2 ~, Ctrl+F10 ESC [ 21;5 ~.
TEST(Terminal, ShiftAndCtrlF10DoNotContinueButF10Does) {
  Release release;
  const std::string target = release.dir / "KV";
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  tmux.Type(target + "X");
  ASSERT_TRUE(tmux.WaitFor(target + "X"));
  tmux.Key("S-F10");
  tmux.Key("C-F10");
  tmux.Key("BSpace");
  // Keys act in turn: once the X is gone, both were read, and the page stays.
  ASSERT_TRUE(Eventually([&] {
    std::string row = tmux.Row(17);
    return row.find(target + "X") == std::string::npos && row.find(target + " ") != std::string::npos;
  })) << tmux.Row(17);
  EXPECT_TRUE(tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL", 0));
  tmux.Key("F10");
  EXPECT_EQ(0, tmux.WaitExit(20000));
  EXPECT_EQ(PayloadNames().size() + 1, ListDir(target).size()) << "the payload and the install record";
}

TEST(Terminal, AltLetterAndShiftTabEndTheTitlePage) {
  for (const char* key : {"M-q", "BTab"}) {
    Release release;
    TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
    ASSERT_TRUE(tmux.WaitFor(kTitle)) << key;
    tmux.Key(key);
    EXPECT_TRUE(tmux.WaitFor(kLicence)) << key;
  }
}

// ESCDELAY sets how long an Escape waits for more, as for curses programs:
// with 2 s, an A 300 ms after it makes Alt+A (ignored by the field), not a
// cancel and an A.
TEST(Terminal, EscapeDelayFromTheEnvironment) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE", 80, 25, {"ESCDELAY=2000"});
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor(kLicence));
  tmux.Key("Escape");
  SleepMs(300);  // the gap under test, past the usual 100 ms
  tmux.Type("A");
  tmux.Type("G");
  EXPECT_TRUE(Eventually([&] { return Cells(tmux, 21, 62, 5) == "G    "; })) << Cells(tmux, 21, 62, 5);
  EXPECT_NE(0, tmux.ProgramPid());
}

// Escape is read while the licence page shows; by the time the run ends the
// terminal is 70 x 20: the last screen comes as plain lines.
TEST(Terminal, EscapeOnASmallTerminalLeavesTheCancelLine) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor(kLicence));
  int pid = tmux.ProgramPid();
  ASSERT_NE(0, pid);
  kill(pid, SIGSTOP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(pid) == 'T'; }));
  tmux.Key("Escape");
  ASSERT_TRUE(Eventually([&] { return tmux.UnreadInput() == 1; }));  // held for the stopped installer
  tmux.Resize(70, 20);
  ASSERT_TRUE(Eventually([&] { return Shell("stty -F " + tmux.PaneTty() + " size") == "20 70\n"; }));
  kill(pid, SIGCONT);
  ASSERT_EQ(0, tmux.WaitExit());
  EXPECT_EQ(kCancelled, tmux.Row(0));
  EXPECT_TRUE(RowsBlank(tmux, 1, 19));
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
}

// Typed while the notice hides the page, EE would have completed AGREE.
TEST(Terminal, KeysTypedWhileTheNoticeShowsAreDropped) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor(kLicence));
  tmux.Type("AGR");
  ASSERT_TRUE(Eventually([&] { return CursorAt(tmux, 21, 65); }));
  tmux.Resize(70, 20);
  ASSERT_TRUE(tmux.WaitFor(kNotice));
  tmux.Type("EE");
  ASSERT_TRUE(Eventually([&] { return tmux.UnreadInput() == 0; }));
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor(kLicence));
  EXPECT_EQ("AGR  ", Cells(tmux, 21, 62, 5));
  EXPECT_TRUE(Eventually([&] { return CursorAt(tmux, 21, 65); }));
  tmux.Type("EE");
  tmux.Key("Enter");
  EXPECT_TRUE(tmux.WaitFor("DIRECTORY CONTAINING RELEASE"));
}

// Each signal ends the run as it would end any program (the installer dies
// of it), and the terminal is as it was: modes, keypad mode, a visible cursor, the screen left in place.
TEST(Terminal, EndSignalsGiveTheTerminalBack) {
  const struct {
    const char* name;
    int number;
  } signals[] = {
      {"SIGTERM", SIGTERM},   {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},     {"SIGQUIT", SIGQUIT},
      {"SIGUSR1", SIGUSR1},   {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},   {"SIGPIPE", SIGPIPE},
      {"SIGXCPU", SIGXCPU},   {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGABRT", SIGABRT},
      {"SIGRTMIN+3", SIGRTMIN + 3},
  };
  std::vector<std::unique_ptr<Release>> releases;
  std::vector<std::unique_ptr<TmuxSession>> sessions;
  for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
    releases.emplace_back(new Release);
    sessions.emplace_back(new TmuxSession(releases.back()->dir.path(), EndRecorded("./KV-1070Z.EXE")));
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    ASSERT_TRUE(sessions[i]->WaitFor(kTitle)) << signals[i].name;
    int pid = sessions[i]->ProgramPid();
    ASSERT_NE(0, pid) << signals[i].name;
    kill(pid, signals[i].number);
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    TmuxSession& tmux = *sessions[i];
    const char* name = signals[i].name;
    EXPECT_EQ("signal " + std::to_string(signals[i].number), tmux.WaitEnd()) << name;
    EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter()) << name;
    EXPECT_EQ(0, tmux.KeypadFlag()) << name;
    int row = 0, col = 0;
    bool visible = false;
    tmux.Cursor(&row, &col, &visible);
    EXPECT_TRUE(visible) << name;
    EXPECT_TRUE(tmux.WaitFor(kTitle, 0)) << name;
  }
}

// Stopped from outside, the installer leaves the terminal as the shell had
// it; continued, it is raw again and paints the whole page anew.
TEST(Terminal, StoppedTheTerminalIsTheShellsContinuedTheInstallers) {
  Release release;
  TmuxSession tmux(release.dir.path(), std::string(kForegroundJob) + "./KV-1070Z.EXE");
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  int pid = tmux.ProgramPid();
  ASSERT_NE(0, pid);
  const std::string raw_modes = tmux.TtyModes();
  ASSERT_NE(tmux.ModesBefore(), raw_modes);

  kill(pid, SIGTSTP);
  ASSERT_TRUE(Eventually([&] { return ProcessState(pid) == 'T'; }));
  EXPECT_EQ(tmux.ModesBefore(), tmux.TtyModes());
  EXPECT_EQ(0, tmux.KeypadFlag());
  int row = 0, col = 0;
  bool visible = false;
  tmux.Cursor(&row, &col, &visible);
  EXPECT_TRUE(visible);
  Shell("printf '\\033[H\\033[2J' > " + tmux.PaneTty());  // the screen wiped meanwhile
  ASSERT_TRUE(Eventually([&] { return !tmux.WaitFor(kTitle, 0); }));

  kill(pid, SIGCONT);
  EXPECT_TRUE(tmux.WaitFor(kTitle));
  EXPECT_TRUE(Eventually([&] { return tmux.TtyModes() == raw_modes; }));
  EXPECT_EQ(1, tmux.KeypadFlag());  // smkx is the description's
  tmux.Type("x");
  EXPECT_TRUE(tmux.WaitFor(kLicence));
  tmux.Key("Escape");
  EXPECT_EQ(0, tmux.WaitExit());
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
}

// With SIGHUP blocked the hang-up signal never arrives; the terminal's end
// of file ends the run all the same, and nothing spins.
TEST(Terminal, ClosingTheTerminalEndsTheRunWithSighupBlocked) {
  Release release;
  TmuxSession tmux(release.dir.path(),
                   "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGHUP)); exec @ARGV' "
                   "./KV-1070Z.EXE");
  ASSERT_TRUE(tmux.WaitFor(kTitle));
  int pid = tmux.ProgramPid();
  ASSERT_NE(0, pid);
  std::string status = FileBytes("/proc/" + std::to_string(pid) + "/status");
  size_t blocked = status.find("SigBlk:");
  ASSERT_NE(std::string::npos, blocked);
  ASSERT_EQ('1', status[status.find('\n', blocked) - 1]) << "SIGHUP is not blocked";
  tmux.Close();
  bool ended = Eventually([&] {
    char state = ProcessState(pid);
    return state == 0 || state == 'Z';
  });
  EXPECT_TRUE(ended);
  if (!ended) kill(pid, SIGKILL);
}

// The export runs a command interpreter that waits; keys typed meanwhile
// lie in the terminal, and nothing reads keys after it.
TEST(Terminal, KeysTypedAfterTheLastReadNeverReachTheShell) {
  Release release;
  const std::string target = release.dir / "KV";
  const std::string comspec = release.dir / "waiting-comspec";
  Shell("mkdir " + ShellQuote(target) + " && echo old > " + ShellQuote(target + "/KV.EXE"));
  Shell("printf '#!/bin/sh\\ntouch %s\\nwhile [ ! -e %s ]; do sleep 0.02; done\\nexec %s \"$@\"\\n' " +
        ShellQuote(release.dir / "child-runs") + " " + ShellQuote(release.dir / "go") + " " +
        ShellQuote(BuildDir() + "/kvcomspec") + " > " + ShellQuote(comspec) + " && chmod +x " +
        ShellQuote(comspec));
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE", 80, 25, {"COMSPEC=" + comspec});
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, target);
  ASSERT_TRUE(Eventually([&] { return PathExists(release.dir / "child-runs"); }, 10000));
  tmux.Type("echo typed-ahead");
  tmux.Key("Enter");
  // Echoed, and held as a whole line: the terminal has it all.
  ASSERT_TRUE(tmux.WaitFor("echo typed-ahead"));
  ASSERT_TRUE(Eventually([&] { return tmux.UnreadInput() > 0; }));
  Shell("touch " + ShellQuote(release.dir / "go"));
  ASSERT_EQ(0, tmux.WaitExit(20000));
  EXPECT_TRUE(tmux.WaitFor("is complete", 0));
  EXPECT_EQ("", tmux.Leftover());
}

// Without a UTF-8 locale only 7-bit bytes go out, and the logo's blocks are
// blanks in reverse video, never the digit 0 of a line-drawing set.
TEST(Terminal, SevenBitBytesInACLocale) {
  const char* terms[] = {"screen-256color", "tmux-256color", "ansi", "linux"};
  std::vector<std::unique_ptr<Release>> releases;
  std::vector<std::unique_ptr<TmuxSession>> sessions;
  for (const char* term : terms) {
    releases.emplace_back(new Release);
    const std::string& dir = releases.back()->dir.path();
    // tmux sets TERM for the pane itself: the command sets it over.
    sessions.emplace_back(new TmuxSession(
        dir, std::string("while [ ! -e go ]; do sleep 0.02; done; TERM=") + term + " ./KV-1070Z.EXE", 80, 25,
        {"LC_ALL=C", "LANG=C"}));
    sessions.back()->PipeOutput(dir + "/sent");
    Shell("touch " + ShellQuote(dir + "/go"));
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    TmuxSession& tmux = *sessions[i];
    const std::string sent = releases[i]->dir / "sent";
    ASSERT_TRUE(tmux.WaitFor(kTitle)) << terms[i];
    tmux.Snapshot();
    std::string digits;
    for (int row = 5; row <= 11; ++row)
      for (int col = 6; col <= 72; ++col)
        if (isdigit(static_cast<unsigned char>(tmux.At(row, col).ch[0]))) digits += tmux.At(row, col).ch;
    EXPECT_EQ("", digits) << terms[i];
    Cell block = tmux.At(5, 10);  // the first block of the logo
    EXPECT_EQ(" ", block.ch) << terms[i];
    EXPECT_TRUE(block.reverse) << terms[i];
    tmux.Type("x");
    ASSERT_TRUE(tmux.WaitFor(kLicence)) << terms[i];
    tmux.Key("Escape");
    ASSERT_EQ(0, tmux.WaitExit()) << terms[i];
    ASSERT_TRUE(Eventually([&] { return FileBytes(sent).find(kCancelled) != std::string::npos; }))
        << terms[i];
    std::string bytes = FileBytes(sent);
    size_t high = 0;
    for (unsigned char c : bytes) high += c >= 0x80;
    EXPECT_EQ(0u, high) << terms[i] << ": bytes beyond 7 bits among " << bytes.size();
  }
}

// A terminal that exports COLORTERM=truecolor passes it on to GNU screen
// inside it, which has no 24-bit colour: under screen's TERM the sixteen
// colours go out; under an xterm TERM the VGA palette does.
TEST(Terminal, TwentyFourBitColourOnlyWhereTheTerminalShowsIt) {
  const struct {
    const char* term;
    bool rgb;
  } cases[] = {{"screen", false}, {"screen-256color", false}, {"xterm-256color", true}};
  for (const auto& c : cases) {
    Release release;
    const std::string dir = release.dir.path();
    TmuxSession tmux(dir, std::string("while [ ! -e go ]; do sleep 0.02; done; TERM=") + c.term + " ./KV-1070Z.EXE",
                     80, 25, {"COLORTERM=truecolor"});
    tmux.PipeOutput(dir + "/sent");
    Shell("touch " + ShellQuote(dir + "/go"));
    ASSERT_TRUE(tmux.WaitFor(kTitle)) << c.term;
    tmux.Type("x");
    ASSERT_TRUE(tmux.WaitFor(kLicence)) << c.term;
    tmux.Key("Escape");
    ASSERT_EQ(0, tmux.WaitExit()) << c.term;
    ASSERT_TRUE(Eventually([&] { return FileBytes(dir + "/sent").find(kCancelled) != std::string::npos; }))
        << c.term;
    std::string bytes = FileBytes(dir + "/sent");
    EXPECT_EQ(c.rgb, bytes.find("38;2;") != std::string::npos) << c.term;
    EXPECT_EQ(c.rgb, bytes.find("48;2;") != std::string::npos) << c.term;
    if (!c.rgb) {
      bool yellow = false;  // PC yellow as ANSI yellow, bright or in bold
      for (const char* form : {";33m", ";33;", "[33m", "[33;", ";93m", ";93;", "[93m", "[93;"})
        yellow |= bytes.find(form) != std::string::npos;
      EXPECT_TRUE(yellow) << c.term << ": no ANSI yellow";
    }
  }
}

TEST(Terminal, ATerminalThatCannotMoveItsCursorIsRefused) {
  Release release;
  TmuxSession tmux(release.dir.path(), "TERM=dumb ./KV-1070Z.EXE");
  ASSERT_EQ(200, tmux.WaitExit());
  EXPECT_EQ("KV-1070Z: the terminal cannot move its cursor", tmux.Row(0));
  EXPECT_TRUE(RowsBlank(tmux, 1, 24));
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
}

}  // namespace
}  // namespace kvtest
