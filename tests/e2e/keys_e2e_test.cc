// The keys of the terminals the installer meets, sent as the raw bytes each
// one sends (tmux send-keys -H), and what is no key: the pages must act on
// the first and never on the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

const char kTitle[] = "Press any key";
const char kLicence[] = "if you understand and accept";
const char kReleasePage[] = "DIRECTORY CONTAINING RELEASE";
const char kInstallPage[] = "DIRECTORY TO INSTALL K'VARREL";
const char kCancelled[] = "K'Varrel installation cancelled.";
// The install directory field's row.
const int kFieldRow = 17;

// The installer in a directory of its own holding the demo release, in a
// tmux pane that tells its server's socket (from $TMUX), so that raw bytes
// can be sent to it; under TERM=`term` where given. It starts once what it
// sends is recorded.
class Keys {
 public:
  explicit Keys(const std::string& term = "")
      : tmux_(dir_.path(), "printf %s \"$TMUX\" > tmux; while [ ! -e go ]; do sleep 0.02; done; " +
                               (term.empty() ? "" : "TERM=" + term + " ") + "./KV-1070Z.EXE") {
    PutRelease(dir_.path());
    Eventually([&] { return !FileBytes(dir_ / "tmux").empty(); });
    std::string tmux = FileBytes(dir_ / "tmux");
    socket_ = tmux.substr(0, tmux.find(','));
    tmux_.PipeOutput(dir_ / "output");
    Shell("touch " + ShellQuote(dir_ / "go"));
  }

  TmuxSession& tmux() { return tmux_; }

  // Bytes as the terminal sends them for a key.
  void Bytes(const std::string& bytes) {
    std::string hex;
    for (unsigned char b : bytes) {
      char two[4];
      snprintf(two, sizeof two, " %02x", b);
      hex += two;
    }
    Shell("tmux -S " + ShellQuote(socket_) + " send-keys -H" + hex);
  }

  // Waits until the installer has acted on all it was sent.
  bool Settled(const std::string& page_text) { return InputTaken(tmux_, page_text); }

  // What the installer sent to the terminal since the session started.
  std::string Output() { return FileBytes(dir_ / "output"); }
  int Bells() {
    std::string out = Output();
    return static_cast<int>(std::count(out.begin(), out.end(), '\a'));
  }

  std::string Field() {
    std::string row = tmux_.Row(kFieldRow);
    size_t start = row.find("\u2502 ", row.find("\u2502") + 1);
    if (start == std::string::npos) return row;
    start += strlen("\u2502 ");
    size_t end = row.find(" ", start);
    return row.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  bool ToInstallPage() { return WalkToInstallPage(tmux_, false); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_{"keys"};
  TmuxSession tmux_;
  std::string socket_;
};

// Terminals that take F10 for their menu (xfce4-terminal, LXTerminal,
// GNOME Terminal) leave Alt+0, which they send as Escape then 0: the whole
// installation goes with it, and with Alt+0 in PuTTY's VT100+ F10.
TEST(Keys, AltZeroAndVt100PlusF10FinishAnInstallation) {
  Keys keys;
  ASSERT_TRUE(WalkToReleasePage(keys.tmux()));
  keys.Bytes("\x1b" "0");  // Alt+0: the integrity test
  ASSERT_TRUE(keys.tmux().WaitFor(kInstallPage, 20000));
  keys.tmux().Type(keys.dir() / "KV");
  keys.Bytes("\x1bOY");  // VT100+ F10
  EXPECT_EQ(0, keys.tmux().WaitExit(30000));
  EXPECT_EQ(PayloadNames().size() + 1, ListDir(keys.dir() / "KV").size());
}

// F3, as Alt+3, finishes the field, which is then taken again from its
// start.
TEST(Keys, AltDigitsAreFunctionKeys) {
  Keys keys;
  ASSERT_TRUE(keys.ToInstallPage());
  keys.tmux().Type("abc");
  keys.Bytes("\x1b" "3");
  keys.tmux().Type("x");
  ASSERT_TRUE(keys.Settled(kInstallPage));
  EXPECT_EQ("xBC", keys.Field());
}

// Modified-key reports of terminals left in such a mode: kitty's protocol
// (CSI u) and xterm's modifyOtherKeys (CSI 27 ; m ; k ~). Alt+Q ends the title
// page, AGREE typed with Shift is AGREE, Escape cancels.
TEST(Keys, ModifiedKeyReportsDriveThePages) {
  struct {
    const char* form;
    const char* alt_q;
    std::vector<std::string> agree;
    const char* enter;
    const char* escape;
  } forms[] = {
      {"kitty", "\x1b[113;3u", {"\x1b[97;2u", "\x1b[103;2u", "\x1b[114;2u", "\x1b[101;2u", "\x1b[101;2u"},
       "\x1b[13u", "\x1b[27u"},
      {"xterm", "\x1b[27;3;113~", {"\x1b[27;2;65~", "\x1b[27;2;71~", "\x1b[27;2;82~", "\x1b[27;2;69~", "\x1b[27;2;69~"},
       "\x1b[27;5;13~", "\x1b[27;2;27~"},
  };
  for (const auto& f : forms) {
    Keys keys;
    ASSERT_TRUE(keys.tmux().WaitFor(kTitle)) << f.form;
    keys.Bytes(f.alt_q);
    ASSERT_TRUE(keys.tmux().WaitFor(kLicence)) << f.form;
    for (const std::string& letter : f.agree) keys.Bytes(letter);
    keys.Bytes(f.enter);
    ASSERT_TRUE(keys.tmux().WaitFor(kReleasePage)) << f.form;
    keys.Bytes(f.escape);  // skips the test
    ASSERT_TRUE(keys.tmux().WaitFor(kInstallPage)) << f.form;
    keys.Bytes(f.escape);
    EXPECT_TRUE(keys.tmux().WaitFor(kCancelled)) << f.form;
    EXPECT_EQ(0, keys.tmux().WaitExit()) << f.form;
  }
}

// Text beyond ASCII, typed or pasted, is no key: a frame character never
// acts as the key its code page 437 code stands for (─ C4h is F10's code),
// and the bell says that ü was not taken.
TEST(Keys, TextOutsideAsciiRingsTheBellAndActsAsNoKey) {
  Keys keys;
  ASSERT_TRUE(WalkToReleasePage(keys.tmux()));
  int bells = keys.Bells();
  keys.Bytes("\u2500\u2550\u2559");  // F10, Right and Delete by their codes
  ASSERT_TRUE(keys.Settled(kReleasePage));
  EXPECT_FALSE(keys.tmux().WaitFor(kInstallPage, 0));
  EXPECT_GT(keys.Bells(), bells);
  keys.tmux().Key("Escape");
  ASSERT_TRUE(keys.tmux().WaitFor(kInstallPage));
  bells = keys.Bells();
  keys.Bytes("M\u00fcller");
  ASSERT_TRUE(keys.Settled(kInstallPage));
  EXPECT_EQ("Mller", keys.Field());
  EXPECT_GT(keys.Bells(), bells);
}

// What a terminal sends that is no key, into the install directory field:
// none of it is typed, and the keys after it are.
TEST(Keys, ReportsAndRepliesAreNeverTyped) {
  const struct {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"two X10 mouse clicks", "\x1b[M F2\x1b[M#F2\x1b[M\"-)\x1b[M#-)"},
      {"SGR mouse clicks", "\x1b[<0;12;5M\x1b[<0;12;5m"},
      {"urxvt mouse click", "\x1b[32;12;5M"},
      {"focus events", "\x1b[I\x1b[O"},
      {"OSC colour reply", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"DCS reply", "\x1bP1$r0;1m\x1b\\"},
      {"APC reply", "\x1b_Gi=31;OK\x1b\\"},
      {"DECRPM reply", "\x1b[?2004;2$y"},
      {"cursor report for row 1", "\x1b[1;1R"},
      {"8-bit cursor report", "\xc2\x9b" "1;5R"},
  };
  Keys keys;
  ASSERT_TRUE(keys.ToInstallPage());
  for (const auto& c : cases) {
    keys.tmux().Type("ab");
    keys.Bytes(c.bytes);
    keys.tmux().Type("c");
    ASSERT_TRUE(keys.Settled(kInstallPage)) << c.what;
    EXPECT_EQ("abc", keys.Field()) << c.what;
    keys.tmux().Key("Home");
    for (size_t i = 0; i <= keys.Field().size(); ++i) keys.tmux().Key("DC");
    ASSERT_TRUE(keys.Settled(kInstallPage)) << c.what;
  }
}

// The keypad in keypad-transmit mode (PuTTY, mlterm, Zutty, xterm's VT220
// keyboard) sends ESC O and a letter: its digits are the cursor pad keys they
// carry, never digits.
TEST(Keys, TheKeypadsApplicationFormsMoveAndDelete) {
  Keys keys;
  ASSERT_TRUE(keys.ToInstallPage());
  keys.tmux().Type("abc");
  keys.Bytes("\x1bOw");  // 7: Home
  keys.Bytes("\x1bOn");  // .: Delete
  keys.Bytes("\x1bOv");  // 6: Right
  keys.tmux().Type("x");
  keys.Bytes("\x1bOq");  // 1: End
  keys.tmux().Type("y");
  ASSERT_TRUE(keys.Settled(kInstallPage));
  EXPECT_EQ("bxy", keys.Field());
}

// PuTTY and mlterm send the same keypad as xterm, but their terminfo
// entries put its corners a row off (ka1=\EOq, kc3=\EOn): the bytes still
// mean the VT100 keypad's keys, so the keypad's Del deletes and its End goes
// to the end, and nothing finishes the field.
TEST(Keys, TheKeypadIsTheVt100KeypadWhateverTheEntrySaysOfItsCorners) {
  for (const char* term : {"putty", "mlterm"}) {
    Keys keys(term);
    ASSERT_TRUE(keys.ToInstallPage()) << term;
    keys.tmux().Type("abc");
    keys.Bytes("\x1bOw");  // KP_Home
    keys.Bytes("\x1bOn");  // KP_Del
    keys.Bytes("\x1bOq");  // KP_End
    keys.tmux().Type("y");
    ASSERT_TRUE(keys.Settled(kInstallPage)) << term;
    EXPECT_EQ("bcy", keys.Field()) << term;
  }
}

// Where terminfo says that Backspace sends ^H and Delete DEL (cons25,
// scoansi, sun), DEL deletes at the cursor.
TEST(Keys, DelIsDeleteWhereTerminfoSaysSo) {
  Keys keys("cons25");
  ASSERT_TRUE(keys.ToInstallPage());
  keys.tmux().Type("abc");
  keys.Bytes("\x1b[H");  // cons25's Home
  keys.Bytes("\x7f");
  keys.Bytes("\b");
  ASSERT_TRUE(keys.Settled(kInstallPage));
  EXPECT_EQ("bc", keys.Field());
}

// rxvt's Shift+F10 (kf20, ESC [ 34 ~) edits and does not continue; its F10
// continues.
TEST(Keys, RxvtsShiftedFunctionKeysDoNotContinue) {
  Keys keys("rxvt");
  ASSERT_TRUE(WalkToReleasePage(keys.tmux()));
  keys.Bytes("\x1b[34~");
  keys.Bytes("\x1b[21^");  // Ctrl+F10
  ASSERT_TRUE(keys.Settled(kReleasePage));
  keys.Bytes("\x1b[21~");
  EXPECT_TRUE(keys.tmux().WaitFor(kInstallPage, 20000));
}

// xterm-like terminals are asked for Alt as Escape before the key, with
// their own setting saved and put back.
TEST(Keys, XtermIsAskedForEscapePrefixedAlt) {
  Keys keys;
  ASSERT_TRUE(keys.tmux().WaitFor(kTitle));
  keys.tmux().Type("x");
  ASSERT_TRUE(keys.tmux().WaitFor(kLicence));
  keys.tmux().Key("Escape");
  ASSERT_EQ(0, keys.tmux().WaitExit());  // cancelled
  std::string out = keys.Output();
  size_t save = out.find("\x1b[?1036s\x1b[?1036h");
  size_t restore = out.rfind("\x1b[?1036r");
  EXPECT_NE(std::string::npos, save);
  EXPECT_NE(std::string::npos, restore);
  EXPECT_LT(save, restore);
}

}  // namespace
}  // namespace kvtest
