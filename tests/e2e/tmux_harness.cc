/*
 * Drives a program inside a private tmux server and reads back what a user would see, so that
 * tests can act on a real terminal. Nearly all the work goes through shell commands whose standard
 * output is the answer. The session's constructor writes a wrapper script into a scratch folder
 * and starts it in the pane; the script leaves small files there that the waiting methods poll.
 * Screen checks capture the pane afresh on each call, except the cell lookup, which reads the last
 * snapshot. The page helpers chain typing and waiting in the order the installer shows its pages.
 */
#include "tests/e2e/tmux_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kvtest {

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, which WaitExit relies on to mean "not
  // there yet".
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Applies one SGR sequence's parameters to the pen.
void ApplySgr(const std::vector<int>& p, Cell* pen) {
  // A sequence without parameters (ESC [ m) is a full reset, the same as parameter 0.
  if (p.empty()) { *pen = Cell(); return; }
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) { *pen = Cell(); }
    else if (v == 1) pen->bold = true;
    else if (v == 22) pen->bold = false;
    else if (v == 7) pen->reverse = true;
    else if (v == 27) pen->reverse = false;
    else if (v >= 30 && v <= 37) pen->fg = v - 30;
    else if (v == 39) pen->fg = -1;
    else if (v >= 40 && v <= 47) pen->bg = v - 40;
    else if (v == 49) pen->bg = -1;
    else if (v >= 90 && v <= 97) pen->fg = v - 90 + 8;
    else if (v >= 100 && v <= 107) pen->bg = v - 100 + 8;
    else if ((v == 38 || v == 48) && i + 1 < p.size()) {
      int* target = v == 38 ? &pen->fg : &pen->bg;
      // The operands are skipped once used, or they would be read as attributes of their own: in
      // 38;5;1 the final 1 would turn on bold. For 24-bit colour, 38;2;255;128;0 gives 0x1FF8000;
      // the extra high bit keeps RGB black apart from index 0.
      if (p[i + 1] == 5 && i + 2 < p.size()) { *target = p[i + 2]; i += 2; }
      else if (p[i + 1] == 2 && i + 4 < p.size()) {
        *target = 0x1000000 | (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        i += 4;
      }
    }
  }
}

}  // namespace

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

bool Eventually(const std::function<bool()>& done, int timeout_ms) {
  // Only the sleeps are counted, not the time `done` takes, so a condition that runs a shell
  // command can stretch the real wait well past timeout_ms. The condition is tested at least once,
  // even with a timeout of 0.
  for (int waited = 0; waited <= timeout_ms; waited += 20) {
    if (done()) return true;
    SleepMs(20);
  }
  return false;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // The exit status is dropped, and a failed popen looks like a command that printed nothing.
  // Callers that need a yes or no therefore let the command echo a word on success and compare it.
  pclose(f);
  return out;
}

std::string FileBytes(const std::string& path) { return ReadFile(path); }
std::string ShellQuote(const std::string& s) { return Quote(s); }

std::string DemoPath(const std::string& name) {
  std::string path = BuildDir() + "/demo/" + name;
  char buf[PATH_MAX];
  // realpath fails for a path that does not exist; the unresolved path is then returned, so the
  // caller can still test for it or name it.
  return realpath(path.c_str(), buf) ? buf : path;
}

namespace {

// Without tmux or the demo release every case would fail at its first step
// with a shell's "not found": say once, and clearly, what is missing.
class DemoRelease : public ::testing::Environment {
 public:
  // A fatal failure here makes googletest skip the tests, since a global environment is set up
  // before the first of them.
  void SetUp() override {
    if (Shell("command -v tmux >/dev/null && echo yes") != "yes\n")
      FAIL() << "tmux is missing: every end-to-end case runs the installer in it (sh scripts/setup.sh test, or "
                "apt-get install tmux)";
    if (!PathExists(DemoPath("KV-1070Z.EXE")) || !PathExists(DemoPath("KV-1070Z.ZIP")))
      FAIL() << "no demo release in " << BuildDir() << "/demo: make it with `make demo-release` or `cmake --build "
             << BuildDir() << " --target demo_release`";
  }
};
::testing::Environment* const kDemoRelease = ::testing::AddGlobalTestEnvironment(new DemoRelease);

}  // namespace

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  // -A includes dot files but not "." and "..". A directory that cannot be listed gives an empty
  // list, just as an empty one does.
  std::stringstream ss(Shell("ls -A " + Quote(dir) + " 2>/dev/null"));
  std::string name;
  while (std::getline(ss, name)) names.push_back(name);
  // Sorting here by byte value makes the order independent of the locale ls ran in.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PayloadNames() { return ListDir(DemoPath("payload")); }

bool SameBytes(const std::string& a, const std::string& b) {
  // cmp succeeds only when both files can be read and match, so a missing file counts as
  // different.
  return Shell("cmp -s " + Quote(a) + " " + Quote(b) + " && echo same") == "same\n";
}

bool PathExists(const std::string& path) {
  // test -e follows symbolic links, so a dangling link is reported as absent.
  return Shell("test -e " + Quote(path) + " && echo yes") == "yes\n";
}

void PutRelease(const std::string& dir) {
  Shell("cp " + Quote(DemoPath("KV-1070Z.EXE")) + " " + Quote(DemoPath("KV-1070Z.ZIP")) + " " +
        Quote(dir));
}

char ProcessState(int pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or a ')', so the search is
  // for the last one. In "42 (a) b) S 1" the state letter S is two characters after it.
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

long long CpuTicks(int pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::stringstream ss(stat.substr(paren + 2));
  std::vector<std::string> fields;
  for (std::string f; ss >> f;) fields.push_back(f);
  // After the name: state is field 0, utime field 11, stime field 12.
  return fields.size() > 12 ? std::stoll(fields[11]) + std::stoll(fields[12]) : -1;
}

bool InputTaken(TmuxSession& tmux, const std::string& page_text) {
  if (!Eventually([&] { return tmux.UnreadInput() == 0; })) return false;
  tmux.Resize(79, 25);
  // The notice has to be seen before page_text is awaited: that text may still be on the screen
  // from before the resize, and waiting for it alone could succeed at once. The size goes back to
  // 80 x 25 even when the notice never came.
  bool noticed = tmux.WaitFor("Please enlarge the terminal to 80 x 25");
  tmux.Resize(80, 25);
  return noticed && tmux.WaitFor(page_text);
}

bool RowsBlank(TmuxSession& tmux, int from, int to) {
  std::vector<std::string> lines = tmux.Lines();
  // Both ends are included, and rows beyond the captured screen count as blank.
  for (int r = from; r <= to && r < static_cast<int>(lines.size()); ++r)
    if (lines[r].find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

bool WalkToReleasePage(TmuxSession& tmux) {
  if (!tmux.WaitFor("Press any key")) return false;
  tmux.Type("x");
  if (!tmux.WaitFor("if you understand and accept")) return false;
  tmux.Type("agree");
  tmux.Key("Enter");
  return tmux.WaitFor("DIRECTORY CONTAINING RELEASE");
}

bool WalkToInstallPage(TmuxSession& tmux, bool test_release) {
  if (!WalkToReleasePage(tmux)) return false;
  tmux.Key(test_release ? "F10" : "Escape");
  return tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL");
}

void ConfirmInstallDir(TmuxSession& tmux, const std::string& dir) {
  tmux.Type(dir);
  tmux.Key("F10");
}

std::string BuildDir() {
  const char* b = getenv("KV_BUILD");
  // The fallback is relative to the directory the tests are run from.
  return b ? b : "build";
}


std::string EndRecorded(const std::string& program) {
  // The wait status holds the signal in its low seven bits and the exit code in the byte above: 15
  // is recorded as "signal 15" and exits with 143, 51200 is recorded as "exit 200". The record is
  // written under a temporary name and renamed, so a reader never finds half of it. KV_END must be
  // set, which the session's wrapper script does. `program` is appended unquoted so that the shell
  // splits it into perl's arguments.
  return "perl -e 'my $pid = fork; if (!$pid) { exec @ARGV; exit 127 } waitpid($pid, 0); my $s = $?; "
         "open my $f, \">\", \"$ENV{KV_END}.tmp\"; "
         "print $f ($s & 127 ? \"signal \" . ($s & 127) : \"exit \" . ($s >> 8)); close $f; "
         "rename \"$ENV{KV_END}.tmp\", $ENV{KV_END}; exit($s & 127 ? 128 + ($s & 127) : $s >> 8)' " +
         program;
}

namespace {

// What the tmux server is started with, and so every pane: the caller's
// locale variables gone and LANG=C.UTF-8, which a case's own LANG, LC_ALL or
// LC_CTYPE overrides.
std::string CaseLocale() {
  std::string unset;
  for (char** e = environ; *e; ++e) {
    std::string name(*e, strcspn(*e, "="));
    // LC_ALL and the other LC_ variables outrank LANG, so they must be removed for LANG=C.UTF-8 to
    // take effect. With LC_ALL and LANGUAGE set, the result is "env -u LC_ALL -u LANGUAGE
    // LANG=C.UTF-8 ".
    if (name.compare(0, 3, "LC_") == 0 || name == "LANGUAGE") unset += "-u " + name + " ";
  }
  return "env " + unset + "LANG=C.UTF-8 ";
}

}  // namespace

TmuxSession::TmuxSession(const std::string& cwd, const std::string& command, int cols, int rows,
                         const std::vector<std::string>& env) {
  socket_ = dir_ + "/tmux.sock";
  // The wrapper records the terminal's modes around the program, its exit
  // code and what it left unread, then keeps the pane open so that the last
  // screen stays readable.
  std::string script = dir_ + "/run.sh";
  // The order of the script's lines matters. The exit code is saved directly after the command,
  // before another command replaces $?. Leaving canonical mode with min 0 and time 0 lets dd take
  // an unfinished line and return at once when nothing is waiting; the recorded modes are then
  // restored. The rename to "exit" comes last, so once WaitExit sees that file, the modes and the
  // leftover input are complete.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "cd " << Quote(cwd) << " || exit 1\n"
                        << "export KV_END=" << dir_ << "/end\n"
                        << "stty -g > " << dir_ << "/modes.before\n"
                        << command << "\n"
                        << "echo $? > " << dir_ << "/exit.tmp\n"
                        << "stty -g > " << dir_ << "/modes.after\n"
                        << "stty -icanon min 0 time 0; dd bs=4096 count=1 of=" << dir_
                        << "/leftover 2>/dev/null; stty \"$(cat " << dir_ << "/modes.after)\"\n"
                        << "mv " << dir_ << "/exit.tmp " << dir_ << "/exit\n"
                        << "exec sleep 3600\n";
  std::string envs;
  for (const auto& e : env) envs += "-e " + Quote(e) + " ";
  Shell("chmod +x " + Quote(script));
  // No status line from the first moment, so the program never sees 80 x 24.
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n";
  Shell(CaseLocale() + "tmux -S " + Quote(socket_) + " -f " + Quote(dir_ + "/tmux.conf") + " new-session -d -x " + std::to_string(cols) +
        " -y " + std::to_string(rows) + " " + envs + Quote(script) + " 2>&1");
  Tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

// The scratch folder goes after the server.
TmuxSession::~TmuxSession() { Tmux("kill-server"); }

std::string TmuxSession::Tmux(const std::string& args) {
  // `args` is shell text, so callers quote whatever must stay one word. Errors are discarded: once
  // the server is gone, queries simply return an empty string.
  return Shell("tmux -S " + Quote(socket_) + " " + args + " 2>/dev/null");
}

// -l sends the text as characters, so a word such as Enter is typed rather than pressed, and --
// lets the text begin with a dash.
void TmuxSession::Type(const std::string& text) { Tmux("send-keys -l -- " + Quote(text)); }
void TmuxSession::Key(const std::string& name) { Tmux("send-keys " + name); }

void TmuxSession::Resize(int cols, int rows) {
  Tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::vector<std::string> TmuxSession::Lines() {
  std::vector<std::string> lines;
  std::stringstream ss(Tmux("capture-pane -p"));
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

std::string TmuxSession::Row(int row) {
  auto lines = Lines();
  return row < static_cast<int>(lines.size()) ? lines[row] : "";
}

bool TmuxSession::WaitFor(const std::string& text, int timeout_ms) {
  // Rows are separated by newlines in the capture, so text that wraps from one row to the next is
  // not found.
  return Eventually([&] { return Tmux("capture-pane -p").find(text) != std::string::npos; }, timeout_ms);
}

int TmuxSession::WaitExit(int timeout_ms) {
  std::string code;
  // Even exit code 0 makes the file non-empty ("0" and a newline). A shell's codes run from 0 to
  // 255, so -1 can only mean the timeout.
  if (!Eventually([&] { return !(code = ReadFile(dir_ + "/exit")).empty(); }, timeout_ms)) return -1;
  return atoi(code.c_str());
}

// The wrapper's own end, so that what it records after the program (the
// modes, what was left unread) is there too.
std::string TmuxSession::WaitEnd(int timeout_ms) {
  return WaitExit(timeout_ms) == -1 ? std::string() : ReadFile(dir_ + "/end");
}

std::string TmuxSession::ModesBefore() { return Trim(ReadFile(dir_ + "/modes.before")); }
std::string TmuxSession::ModesAfter() { return Trim(ReadFile(dir_ + "/modes.after")); }

std::string TmuxSession::PaneTty() { return Trim(Tmux("display -p '#{pane_tty}'")); }

void TmuxSession::Cursor(int* row, int* col, bool* visible) {
  // tmux counts rows and columns from 0. If it returns nothing, *row and *col keep the caller's
  // values and *visible becomes false.
  std::stringstream ss(Tmux("display -p '#{cursor_y} #{cursor_x} #{cursor_flag}'"));
  int flag = 0;
  ss >> *row >> *col >> flag;
  *visible = flag != 0;
}

int TmuxSession::ProgramPid() {
  std::string pane_pid = Trim(Tmux("display -p '#{pane_pid}'"));
  // The pane's session holds it, also where a tracer stands between.
  std::string child = Trim(Shell("pgrep -s " + pane_pid + " -x KV-1070Z.EXE | head -1"));
  return child.empty() ? 0 : atoi(child.c_str());
}

std::string TmuxSession::TtyModes() { return Trim(Shell("stty -F " + Quote(PaneTty()) + " -g 2>/dev/null")); }

int TmuxSession::KeypadFlag() { return atoi(Tmux("display -p '#{keypad_flag}'").c_str()); }

int TmuxSession::UnreadInput() {
  // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal. FIONREAD
  // counts the waiting bytes without consuming them, so the program still gets them. A failure
  // returns -1, which InputTaken does not mistake for an empty queue.
  int fd = open(PaneTty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  int count = -1;
  if (fd >= 0 && ioctl(fd, FIONREAD, &count) != 0) count = -1;
  if (fd >= 0) close(fd);
  return count;
}

std::string TmuxSession::Leftover() { return ReadFile(dir_ + "/leftover"); }

// Quoted twice because two shells read it: the outer quotes are for the one that starts tmux, the
// inner ones for the one in which tmux runs cat.
void TmuxSession::PipeOutput(const std::string& path) { Tmux("pipe-pane -O " + Quote("cat >> " + Quote(path))); }

void TmuxSession::Close() { Tmux("kill-server"); }

void TmuxSession::Snapshot() {
  cells_.clear();
  // -N keeps the blanks at a row's end: a grey field or a padded line ends in them.
  std::stringstream ss(Tmux("capture-pane -p -e -N"));
  std::string line;
  // The pen lives outside the row loop, so colours still in force at the end of one row carry into
  // the next.
  Cell pen;
  while (std::getline(ss, line)) {
    std::vector<Cell> row;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t j = i + 2;
        std::vector<int> params;
        // -1 means that no digit has been read since the last separator, so an empty parameter
        // becomes 0: "1;;31" gives 1, 0, 31.
        int value = -1;
        while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) {
          if (line[j] == ';') { params.push_back(value < 0 ? 0 : value); value = -1; }
          else value = (value < 0 ? 0 : value * 10) + (line[j] - '0');
          ++j;
        }
        if (value >= 0) params.push_back(value);
        // Sequences with another final byte are passed over without touching the pen.
        if (j < line.size() && line[j] == 'm') ApplySgr(params, &pen);
        i = j + 1;
        continue;
      }
      if (line[i] == '\x1b') {  // charset designations: ESC ( B and the like
        i += i + 1 < line.size() && (line[i + 1] == '(' || line[i + 1] == ')') ? 3 : 2;
        continue;
      }
      if (static_cast<unsigned char>(line[i]) < 0x20) { ++i; continue; }  // SO, SI
      int n = 1;
      unsigned char c = line[i];
      if (c >= 0xF0) n = 4; else if (c >= 0xE0) n = 3; else if (c >= 0xC0) n = 2;
      Cell cell = pen;
      cell.ch = line.substr(i, n);
      row.push_back(cell);
      i += n;
    }
    cells_.push_back(row);
  }
}

Cell TmuxSession::At(int row, int col) {
  // Positions past the captured rows or columns read as a blank in default colours, as does
  // everything before the first Snapshot(). Only the upper bounds are checked, so row and col must
  // not be negative.
  if (row < static_cast<int>(cells_.size()) && col < static_cast<int>(cells_[row].size()))
    return cells_[row][col];
  Cell blank;
  blank.ch = " ";
  return blank;
}

}  // namespace kvtest
