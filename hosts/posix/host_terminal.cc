#include "hosts/posix/host_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "hosts/posix/host_locale.h"
#include "hosts/posix/sys.h"
#include "hosts/posix/terminfo.h"
#include "hosts/posix/terminfo_params.h"
#include "platform/pc_display.h"

namespace kv {

namespace {

// What the terminal shares with its signal handlers. A handler touches
// nothing else, and only with async-signal-safe calls: it reads and sets the
// flags, writes to the terminal and the self-pipe, sends the prepared exit
// bytes or the keypad string, sets the saved modes (or, continued, the raw
// ones) and catches SIGTSTP again with `ends` as its mask. The rest of the
// code writes the other fields before the handlers are installed, or with
// the ending signals held, so that a handler never finds one half made.
// Open sets it up; it starts as zeros, so it costs the program no bytes.
struct SignalShared {
  int tty;
  int wake[2];  // the self-pipe: a signal wakes the key wait
  sys::TtyModes saved, raw;
  volatile sig_atomic_t raw_now;  // the terminal is in raw mode
  volatile sig_atomic_t repaint;  // resized or continued: paint all again
  // What puts the terminal back, ready at all times: the page as plain lines
  // while the terminal is too small to show it, the strings of the modes,
  // and a line break where the DOS cursor stands inside a line.
  char exit_bytes[ScreenDiff::kLinesRoom + 256];
  volatile sig_atomic_t exit_len;
  volatile sig_atomic_t exit_modes_at;
  volatile sig_atomic_t exit_break_len;
  const char* keypad_on;  // smkx, and Escape-prefixed Alt asked for
  sys::SignalSet ends;    // the ending signals and SIGTSTP
} shared;

const char kNoTerminal[] = "KV-1070Z: no terminal to run on\n";
const char kNoCursor[] = "KV-1070Z: the terminal cannot move its cursor\n";
const char kNoRawMode[] = "KV-1070Z: the terminal refuses raw mode\n";
const char kNotice[] = "Please enlarge the terminal to 80 x 25";

// The signals whose default action ends the process, besides the real-time
// ones. SIGXFSZ is not among them: the DOS services ignore it.
const uint8_t kEndSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                               SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                               SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};

// A call on the terminal refused for now (EINTR, EAGAIN) is tried again:
// at once the first times, then after a pause, and where the terminal
// cannot take more (EAGAIN) once it says it can; at most kMostTries times
// in a row. So a call that keeps failing never spins, and only a terminal
// that is gone loses the exit bytes. All of it async-signal-safe: the
// handlers send the exit bytes and set the modes through here.
enum { kMostTries = 50, kPauseMs = 20 };

void Pause(int* tries) {
  if (++*tries > 2) sys::Poll(nullptr, 0, kPauseMs);
}

// Counts one more failed try; false when it is no refusal for now or has
// been tried too often.
bool Retry(int* tries, short events) {
  if (errno != EINTR && errno != EAGAIN) return false;
  pollfd fd = {shared.tty, events, 0};
  if (errno == EAGAIN && events) sys::Poll(&fd, 1, kPauseMs);
  Pause(tries);
  return *tries < kMostTries;
}

// All of the bytes, also when the terminal takes them piece by piece.
void Send(const char* bytes, int count) {
  int tries = 0;
  while (count > 0) {
    long n = sys::WriteOnce(shared.tty, bytes, count);
    if (n <= 0 && !Retry(&tries, POLLOUT)) return;
    if (n > 0) {
      bytes += n;
      count -= static_cast<int>(n);
      tries = 0;
    }
  }
}

void SendText(const char* text) { Send(text, static_cast<int>(strlen(text))); }


// Sets the terminal's modes and sees that they hold: the kernel reports
// success when any part of a change was made. False when the terminal
// refuses them.
bool SetModes(const sys::TtyModes* modes, int when) {
  int tries = 0;
  do {
    sys::TtyModes now;
    if (sys::SetModes(shared.tty, when, modes) == 0) {
      if (sys::GetModes(shared.tty, &now) == 0 && now.c_lflag == modes->c_lflag && now.c_iflag == modes->c_iflag)
        return true;
      errno = EAGAIN;  // not all of it: again
    }
  } while (Retry(&tries, 0));
  return false;
}

// Raw mode as cfmakeraw makes it, in place of one more import: bytes
// one at a time as they come, no echo, no editing, no signals from keys,
// eight data bits, output passed as it is.
void MakeRaw(sys::TtyModes* modes) {
  modes->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes->c_oflag &= ~OPOST;
  modes->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes->c_cflag = (modes->c_cflag & ~(CSIZE | PARENB)) | CS8;
  modes->c_cc[VMIN] = 1;
  modes->c_cc[VTIME] = 0;
}

bool EnterRaw() {
  shared.raw_now = 1;
  return SetModes(&shared.raw, TCSADRAIN);
}

// The exit bytes from `from` to `to`, then the terminal's own modes; `when`
// TCSAFLUSH drops what was typed and not read, so that it never reaches the
// shell.
void PutBack(int from, int to, int when) {
  Send(shared.exit_bytes + from, to - from);
  SetModes(&shared.saved, when);
  shared.raw_now = 0;
}

// The whole way out: the terminal as the run leaves it.
void PutBackAll() {
  if (shared.raw_now) PutBack(0, shared.exit_len, TCSAFLUSH);
}

// Outside the signal handlers the terminal is never put back halfway
// through an update: the ends wait while one is sent.
class EndsHeld {
 public:
  EndsHeld() { sys::MaskSignals(SIG_BLOCK, &shared.ends, &before_); }
  ~EndsHeld() { sys::MaskSignals(SIG_SETMASK, &before_, nullptr); }

 private:
  sys::SignalSet before_;
};

// Also for SIG_DFL.
void Catch(int sig, void (*handler)(int)) {
  sys::SignalAction action = {};
  action.mask = shared.ends;
  action.flags = SA_RESTART;
  action.handler = handler;
  sys::SetAction(sig, &action, nullptr);
}

// A signal that the installer was started with ignored stays ignored.
void CatchUnlessIgnored(int sig, void (*handler)(int)) {
  sys::SignalAction old;
  if (sys::SetAction(sig, nullptr, &old) == 0 && old.handler == SIG_IGN) return;
  Catch(sig, handler);
}

// The real-time signals the C library leaves to programs: it keeps 32 and
// 33 for its threads (SIGRTMIN is a call into it only for that).
enum { kFirstRealTime = 34, kLastRealTime = 64 };

void ForEachEnd(void (*each)(int)) {
  for (int sig : kEndSignals) each(sig);
  for (int sig = kFirstRealTime; sig <= kLastRealTime; ++sig) each(sig);
}

void Unblock(int sig) {
  sys::SignalSet set = sys::SignalBit(sig);
  sys::MaskSignals(SIG_UNBLOCK, &set, nullptr);
}

void OnEnd(int sig) {
  PutBackAll();
  Catch(sig, SIG_DFL);
  sys::SignalSelf(sig);  // delivered as the handler returns: the run ends by the signal
}

void Wake() {
  shared.repaint = 1;
  char byte = 0;
  sys::WriteOnce(shared.wake[1], &byte, 1);  // a full pipe wakes as well
}

void OnChange(int) {
  int saved_errno = errno;
  Wake();
  errno = saved_errno;
}

// Stopped, the installer leaves the terminal in the shell's modes; continued,
// it takes raw mode back at once and has the whole screen painted again.
void OnStop(int) {
  int saved_errno = errno;
  bool was_raw = shared.raw_now;
  if (was_raw) PutBack(shared.exit_modes_at, shared.exit_len - shared.exit_break_len, TCSAFLUSH);
  Catch(SIGTSTP, SIG_DFL);
  Unblock(SIGTSTP);
  sys::SignalSelf(SIGTSTP);  // stops here until SIGCONT
  Catch(SIGTSTP, OnStop);
  if (was_raw) {
    EnterRaw();
    SendText(shared.keypad_on);
  }
  Wake();
  errno = saved_errno;
}

// The terminal is gone: what is left of it gets its modes back, and the run
// ends as by SIGHUP, even where SIGHUP is blocked or ignored.
[[noreturn]] void HangUp() {
  PutBackAll();
  Catch(SIGHUP, SIG_DFL);
  Unblock(SIGHUP);
  sys::SignalSelf(SIGHUP);
  _exit(128 + SIGHUP);
}

// Run by exit() from the program's own list of finishing functions: a
// handler given to atexit (or a static object's destructor) costs the
// program an import of the C library for this one use. Before Install the
// terminal is not in raw mode and nothing is put back.
[[gnu::destructor]] void RestoreAtExit() {
  EndsHeld held;
  PutBackAll();
}

uint32_t NowMs() {
  timespec now;
  sys::ClockTime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool Fits() {
  winsize size;
  if (sys::Ioctl(shared.tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return true;
  return size.ws_col >= kScreenCols && size.ws_row >= kScreenRows;
}

// The terminal's description; empty when there is none.
Terminfo description;

// A string of the terminal's description, or null (also when there is no
// description).
const char* Find(const char* name) { return description.String(name); }

// A string of the description that takes one number, or null: one that
// takes a string, or is malformed, counts as absent.
const char* FindTakingNumber(const char* name) {
  const char* text = Find(name);
  return text && TakesNumbers(text, 1) ? text : nullptr;
}

bool StartsWith(const char* text, const char* start) {
  while (*start && *text == *start) ++text, ++start;
  return !*start;
}

bool Flag(const char* name) { return description.Flag(name); }

// A string that takes one number, formatted with `number`.
const char* WithNumber(const char* text, int number) {
  static char formatted[64];
  FormatNumbers(text, &number, 1, formatted, sizeof formatted);
  return formatted;
}

// The milliseconds of ESCDELAY, as curses takes them; -1 when unset or not
// a number.
int EscapeDelay() {
  const char* text = getenv("ESCDELAY");
  if (!text || !*text) return -1;
  long ms = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    ms = ms * 10 + (*text - '0');
    if (ms > 60000) return -1;
  }
  return *text ? -1 : static_cast<int>(ms);
}

}  // namespace

bool HostTerminal::Open(const char** refusal) {
  *refusal = kNoTerminal;
  shared.tty = sys::OpenAt(AT_FDCWD, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (shared.tty < 0 || sys::GetModes(shared.tty, &shared.saved) != 0) return false;
  if (sys::Pipe(shared.wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  shared.raw = shared.saved;
  MakeRaw(&shared.raw);
  look_.utf8 = LocaleIsUtf8();
  keys_.SetUtf8(look_.utf8);
  // A hard-copy terminal's strings are read, but it is not asked for a
  // cursor and counts as one of eight colours, as curses's set-up refuses
  // it while keeping its description.
  bool described = description.Load(getenv("TERM"), {getenv("TERMINFO"), getenv("HOME"), getenv("TERMINFO_DIRS")}) &&
                   !Flag("hc");
  *refusal = kNoCursor;
  if (described && !Find("cup")) return false;
  int colours = described ? description.Number("colors") : 8;
  bool entry_rgb = described && (Flag("RGB") || Flag("Tc") || Find("setrgbf"));
  look_.colours = ChooseColours(colours, entry_rgb, getenv("TERM"), getenv("COLORTERM"));
  mono_ = look_.colours == TerminalLook::kMono;
  DescribeLook();
  AddTerminalKeys(&keys_, Find);
  int delay = EscapeDelay();
  if (delay >= 0) keys_.SetDelay(delay);
  diff_.SetLook(&look_);
  return true;
}

void HostTerminal::DescribeLook() {
  // Terminals of xterm's kind (their keypad mode sets DECCKM too) are asked
  // for Alt as an Escape before the key (DECSET 1036) instead of the eighth
  // bit, which the PC keyboard has no use for; the user's own setting is
  // saved and put back.
  const char* smkx = Find("smkx");
  bool xterm_like = smkx && StartsWith(smkx, "\x1b[?1h");
  shared.keypad_on = Keep(smkx, xterm_like ? "\x1b[?1036s\x1b[?1036h" : "");
  const char* keypad_off = Keep(Find("rmkx"), xterm_like ? "\x1b[?1036r" : "");
  // Until the first page, the way out only leaves keypad-transmit mode.
  shared.exit_len = static_cast<int>(PutText(shared.exit_bytes, keypad_off) - shared.exit_bytes);
  // The line-drawing set may need enabling first (enacs), and a child
  // program may have left keypad-transmit mode: both at every clear.
  const char* clear = Find("clear");
  look_.clear = Keep(Find("enacs"), smkx, clear ? clear : "\x1b[H\x1b[2J");
  look_.sgr0 = Cap("sgr0", "\x1b[m");
  look_.hide_cursor = Cap("civis", "\x1b[?25l");
  look_.smacs = Cap("smacs", nullptr);
  look_.rmacs = Cap("rmacs", nullptr);
  look_.acsc = Find("acsc");
  // The underline cursor where the terminal can set the shape; back to the
  // user's own shape at the end.
  const char* shape = FindTakingNumber("Ss");
  const char* cnorm = Find("cnorm");
  if (!cnorm) cnorm = "\x1b[?25h";
  look_.show_cursor = Keep(cnorm, shape ? WithNumber(shape, 4) : "");
  restore_ = Keep(look_.sgr0, shape ? WithNumber(shape, 0) : "", cnorm, keypad_off);
  look_.last_cell_scrolls = Flag("am") && !Flag("xenl");
  const char* ich1 = Find("ich1");
  const char* ich = FindTakingNumber("ich");
  const char* smir = Find("smir");
  const char* rmir = Find("rmir");
  if (ich1 || ich) {
    look_.insert_on = Keep(ich1 ? ich1 : WithNumber(ich, 1));
  } else if (smir && rmir) {
    look_.insert_on = Keep(smir);
    look_.insert_off = Keep(rmir);
  }
}

void HostTerminal::Install() {
  os.bios = this;
  os.display = this;
  os.keyboard = this;
  shared.ends = sys::SignalBit(SIGTSTP);
  ForEachEnd([](int sig) { shared.ends |= sys::SignalBit(sig); });
  ForEachEnd([](int sig) { CatchUnlessIgnored(sig, OnEnd); });
  CatchUnlessIgnored(SIGTSTP, OnStop);
  Catch(SIGWINCH, OnChange);
  Catch(SIGCONT, OnChange);
  // Raw from the first moment: a key typed ahead reaches the title page,
  // and Ctrl+C is a key. A terminal that cannot take single keys cannot run
  // the pages.
  EndsHeld held;
  if (!EnterRaw()) {
    PutBack(0, 0, TCSADRAIN);  // whatever part of raw mode was made
    sys::Write(2, kNoRawMode, sizeof kNoRawMode - 1);
    exit(200);
  }
  SendText(shared.keypad_on);
}

// A kept copy of a string of the description, or the fallback.
const char* HostTerminal::Cap(const char* name, const char* fallback) {
  const char* text = Find(name);
  return text ? Keep(text) : fallback;
}

// A copy of up to four strings in one, each cut at 31 bytes, "$<5>"
// padding left out.
const char* HostTerminal::Keep(const char* a, const char* b, const char* c, const char* d) {
  char* start = caps_ + caps_used_;
  char* p = start;
  const char* parts[] = {a, b, c, d};
  for (const char* part : parts) {
    int kept = 0;
    for (const char* s = part; s && *s && kept < 31 && p < caps_ + sizeof caps_ - 1; ++s) {
      int padding = s[0] == '$' && s[1] == '<' ? IndexOf(s, '>') : -1;
      if (padding >= 0) {
        s += padding;
        continue;
      }
      *p++ = *s;
      ++kept;
    }
  }
  *p++ = 0;
  caps_used_ = static_cast<int>(p - caps_);
  return start;
}

uint16_t HostTerminal::EquipmentWord() { return mono_ ? 0x0030 : 0x0020; }

// Start above end, or an end below the character cell (9 to 0, 20 to 20),
// is the BIOS's way to hide the cursor.
void HostTerminal::SetCursorShape(uint8_t start, uint8_t end) {
  cursor_visible_ = CursorShapeShown(start, end);
}

void HostTerminal::LineText(const char* text, int count) { Send(text, count); }

void HostTerminal::Update(const ScreenState& screen) {
  screen_ = screen;
  paging_ = true;
  Paint();
}

void HostTerminal::Beep() { Send("\a", 1); }

uint8_t HostTerminal::AdapterType() { return mono_ ? 0 : 2; }

void HostTerminal::Suspend() {
  if (shared.raw_now) Leave(false);
}

void HostTerminal::Resume() {
  if (!paging_ || !suspended_) return;
  suspended_ = false;
  Repaint();
  SendText(shared.keypad_on);
  Paint();
}

void HostTerminal::Restore() {
  if (shared.raw_now) Leave(true);
}

bool HostTerminal::KeyWaiting() {
  Service();
  return Ready();
}

// Waits in poll on the terminal and the self-pipe, so the wait costs no
// processor time; a started sequence waits at most for the decoder's delay.
uint16_t HostTerminal::ReadKey() {
  for (;;) {
    Service();
    if (Ready()) {
      key_ready_ = false;
      return key_;
    }
    pollfd fds[2] = {{shared.tty, POLLIN, 0}, {shared.wake[0], POLLIN, 0}};
    int ready = sys::Poll(fds, 2, keys_.WaitMs(NowMs()));
    // A signal is no fault of the terminal; a wait that keeps failing
    // otherwise (the kernel cannot take it) ends the run as the terminal
    // going away would, since no key can come.
    if (ready < 0) {
      if (errno != EINTR && ++broken_waits_ >= kMostTries) HangUp();
      Pause(&failed_waits_);
    } else {
      failed_waits_ = broken_waits_ = 0;
    }
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) HangUp();
  }
}

// The terminal may have been given other modes or content meanwhile.
void HostTerminal::Repaint() {
  EnterRaw();
  notice_ = false;
  diff_.Invalidate();
}

// Sends what changed, or the notice while the terminal is too small.
void HostTerminal::Paint() {
  if (!paging_ || suspended_) return;
  EndsHeld held;
  if (shared.repaint) {
    shared.repaint = 0;
    Repaint();
  }
  if (!Fits()) {
    if (!notice_) ShowNotice();
  } else {
    notice_ = false;
    do {
      Send(out_, diff_.Render(screen_, cursor_visible_, out_, sizeof out_));
    } while (!diff_.InSync());
  }
  PrepareExit();
}

// What was typed before the notice hides the page was meant for the page,
// and is taken in first; what is typed while it shows is dropped.
void HostTerminal::ShowNotice() {
  Drain();
  char* p = PutText(PutText(PutText(out_, look_.sgr0), look_.clear), kNotice);
  Send(out_, static_cast<int>(p - out_));
  notice_ = true;
  diff_.Invalidate();
}

// Normal attributes and the user's cursor at the DOS cursor, where the
// shell's prompt follows; a new line only when the cursor stands inside a
// line, so that the prompt does not run on from the installer's text.
// Behind the notice, the page's text as plain lines first, so that no
// message is lost.
void HostTerminal::PrepareExit() {
  char* p = shared.exit_bytes;
  if (notice_) {
    p = PutText(PutText(p, look_.sgr0), look_.clear);
    p += diff_.Lines(screen_, p);
  }
  shared.exit_modes_at = static_cast<int>(p - shared.exit_bytes);
  p = PutText(p, restore_);
  if (!notice_) p = PutCursorAt(p, screen_.cursor_row, screen_.cursor_col);
  shared.exit_break_len = !notice_ && screen_.cursor_col != 0 ? 2 : 0;
  if (shared.exit_break_len) p = PutText(p, "\r\n");
  shared.exit_len = static_cast<int>(p - shared.exit_bytes);
}

// The terminal in its own modes again, the last screen left in place.
void HostTerminal::Leave(bool at_exit) {
  EndsHeld held;
  if (at_exit) {
    PutBack(0, shared.exit_len, TCSAFLUSH);
  } else {
    PutBack(shared.exit_modes_at, shared.exit_len - shared.exit_break_len, TCSADRAIN);
  }
  suspended_ = true;
}

void HostTerminal::Service() {
  char sink[16];
  while (sys::ReadOnce(shared.wake[0], sink, sizeof sink) > 0) {
  }
  if (shared.repaint) Paint();
}

// Text the PC keyboard cannot type is dropped with the bell.
bool HostTerminal::Ready() {
  if (!key_ready_) {
    Drain();
    KeyDecoder::Result result;
    while ((result = keys_.Next(NowMs(), &key_)) == KeyDecoder::kRefused) Beep();
    key_ready_ = result == KeyDecoder::kKey;
  }
  return key_ready_;
}

// What the terminal holds, without waiting; dropped while the notice shows.
void HostTerminal::Drain() {
  char bytes[KeyDecoder::kCapacity];
  pollfd fd = {shared.tty, POLLIN, 0};
  while ((notice_ || keys_.Room() > 0) && sys::Poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    long n = sys::ReadOnce(shared.tty, bytes, notice_ ? int(sizeof bytes) : keys_.Room());
    // Refused for now, though the terminal said it had bytes: tried again
    // (EAGAIN: by the next wait), so that it never spins and never ends the
    // run.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      bool later = errno == EAGAIN;
      Pause(&refused_reads_);
      if (later) return;
      continue;
    }
    if (n <= 0) HangUp();
    refused_reads_ = 0;
    if (!notice_) keys_.Push(bytes, static_cast<int>(n));
  }
}

}  // namespace kv
