// Runs a program as a user would, inside tmux: a real terminal emulator whose
// key encodings test the decoder and whose screen tests the presentation.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kvtest {

// One cell as the terminal shows it: its character (UTF-8) and colours.
// Colours are ANSI indices 0..15, -1 for the default, or 0x1000000 | rgb for
// 24-bit colour.
struct Cell {
  std::string ch;
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
};

class TmuxSession {
 public:
  // Starts `command` with `cwd` as its directory in a fresh tmux server of
  // its own, on a cols x rows terminal. `env` holds extra NAME=VALUE lines.
  // The locale is C.UTF-8 whatever the caller's, unless `env` or the command
  // sets LANG, LC_ALL or LC_CTYPE itself.
  TmuxSession(const std::string& cwd, const std::string& command, int cols = 80, int rows = 25,
              const std::vector<std::string>& env = {});
  ~TmuxSession();

  // Literal text, and keys by tmux name: F10, Escape, Enter, BSpace, Up,
  // Down, Left, Right, Home, End, IC, DC, PPage, NPage, C-c.
  void Type(const std::string& text);
  void Key(const std::string& name);
  void Resize(int cols, int rows);

  // Waits until the screen holds the text; false after the timeout.
  bool WaitFor(const std::string& text, int timeout_ms = 5000);
  // Waits until the program has ended; its exit code, or -1 on timeout.
  int WaitExit(int timeout_ms = 10000);
  // For a command that runs its program through EndRecorded: waits until
  // the program has ended and says how, "signal 15" when a signal ended it
  // and "exit 200" when it exited; "" on timeout.
  std::string WaitEnd(int timeout_ms = 10000);

  std::vector<std::string> Lines();  // the screen's rows as text
  std::string Row(int row);
  Cell At(int row, int col);          // from the last Snapshot()
  void Snapshot();                    // reads characters and colours
  std::string PaneTty();              // the pane's terminal device
  // The terminal modes (`stty -g`) before the program started and after it
  // ended, as the wrapper recorded them.
  std::string ModesBefore();
  std::string ModesAfter();
  // The pane's cursor: row, column and whether it is shown.
  void Cursor(int* row, int* col, bool* visible);
  int ProgramPid();  // the installer's process id, 0 when gone

  // The terminal's modes now (`stty -g`).
  std::string TtyModes();
  // tmux's keypad_flag: 1 while the terminal is in keypad-transmit mode.
  int KeypadFlag();
  // Bytes typed into the pane that no program has read yet.
  int UnreadInput();
  // What was typed and left unread when the program ended: what a shell
  // after it would have read.
  std::string Leftover();
  // From now on, what the pane's programs send to the terminal is appended
  // to `path`.
  void PipeOutput(const std::string& path);
  // Closes the terminal, as when its window is closed: the pane and the
  // tmux server go.
  void Close();

 private:
  std::string Tmux(const std::string& args);
  TempDir scratch_{"e2e"};
  std::string dir_ = scratch_.path();
  std::string socket_;
  std::vector<std::vector<Cell>> cells_;
};

// `program` (a command line) run so that the session's WaitEnd can tell a
// death by signal from an exit with the shell's code for it (128 + signal).
std::string EndRecorded(const std::string& program);

// Runs a shell command and returns what it wrote on standard output.
std::string Shell(const std::string& command);
// Waits the milliseconds given; for polling a condition, not for pacing a test.
void SleepMs(int ms);
// Polls every 20 ms until `done` holds; false after the timeout.
bool Eventually(const std::function<bool()>& done, int timeout_ms = 5000);
// A file's bytes; empty when it cannot be read.
std::string FileBytes(const std::string& path);
// Puts a string in single quotes for the shell.
std::string ShellQuote(const std::string& s);

// A path in the build's demo release folder, absolute.
std::string DemoPath(const std::string& name);
// The names in a directory, sorted; the seventeen payload names of the demo.
std::vector<std::string> ListDir(const std::string& dir);
std::vector<std::string> PayloadNames();
bool SameBytes(const std::string& a, const std::string& b);
bool PathExists(const std::string& path);
// Copies the demo installer and release archive into `dir`.
void PutRelease(const std::string& dir);

// A process's state letter from /proc (R, S, T, t, Z...); 0 when it is gone.
char ProcessState(int pid);
// The processor time the process has used so far (user and system), in
// clock ticks; -1 when its /proc entry cannot be read.
long long CpuTicks(int pid);
// The positive sign that keys typed so far have been acted on, for a case
// that shows that they did nothing: the terminal holds none unread, and the
// program has since gone through the too-small notice and back to the page
// that shows `page_text`, so its key loop ran after reading them.
bool InputTaken(TmuxSession& tmux, const std::string& page_text);

// True when rows `from` to `to` of the screen hold nothing but blanks.
bool RowsBlank(TmuxSession& tmux, int from, int to);

// The road from the title page to the release directory page: a key on the
// title page, AGREE on the licence. Each page's text is awaited before typing,
// since pages discard keys typed ahead. False when a page failed to appear.
bool WalkToReleasePage(TmuxSession& tmux);
// On to the install directory page: F10 (the integrity test) or Escape (test
// skipped) on the release page.
bool WalkToInstallPage(TmuxSession& tmux, bool test_release);
// Types `dir` into the (empty) install directory field and presses F10.
void ConfirmInstallDir(TmuxSession& tmux, const std::string& dir);
// The build directory (KV_BUILD in the environment).
std::string BuildDir();

}  // namespace kvtest
