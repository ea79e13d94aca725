#include "platform/host_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace kv {

namespace {

// Shared with the signal handlers.
int tty = -1;
int wake[2] = {-1, -1};  // the self-pipe: a signal wakes the key wait
termios saved;
volatile sig_atomic_t raw_now;   // the terminal is in raw mode
volatile sig_atomic_t repaint;   // resized or continued: paint all again
char exit_bytes[160];            // what puts the terminal back, ready at all times
volatile sig_atomic_t exit_len;
volatile sig_atomic_t exit_break_len;  // the trailing CR LF of exit_bytes, or 0
HostTerminal* the_terminal;

char out[65536];

const char kNotice[] = "Please enlarge the terminal to 80 x 25";

// The extended keys that terminfo may describe, with their scan codes.
const char kKeyCaps[] =
    "kf1\0kf2\0kf3\0kf4\0kf5\0kf6\0kf7\0kf8\0kf9\0kf10\0kf11\0kf12\0"
    "khome\0kend\0kich1\0kdch1\0kpp\0knp\0kcuu1\0kcud1\0kcub1\0kcuf1";
const uint8_t kKeyScans[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 0x85, 0x86,
                             71, 79, 82, 83, 73, 81, 72, 80, 75, 77};

void Send(const char* bytes, int count) {
  while (count > 0) {
    ssize_t n = write(tty, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<int>(n);
  }
}

void EnterRaw() {
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(tty, TCSADRAIN, &raw);
  raw_now = 1;
}

// Outside the signal handlers the terminal is never put back halfway
// through an update: SIGTERM and SIGHUP wait while one is sent.
sigset_t held;
void HoldSignals() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  sigprocmask(SIG_BLOCK, &ends, &held);
}
void ReleaseSignals() { sigprocmask(SIG_SETMASK, &held, nullptr); }

void OnEnd(int sig) {
  if (raw_now) {
    Send(exit_bytes, exit_len);
    tcsetattr(tty, TCSADRAIN, &saved);
    raw_now = 0;
  }
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns: the run ends by the signal
}

void OnChange(int) {
  int saved_errno = errno;
  repaint = 1;
  char byte = 0;
  ssize_t full_pipe_is_fine = write(wake[1], &byte, 1);
  (void)full_pipe_is_fine;
  errno = saved_errno;
}

void RestoreAtExit() {
  if (the_terminal) the_terminal->Restore();
}

uint32_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool Fits() {
  winsize size;
  if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return true;
  return size.ws_col >= kScreenCols && size.ws_row >= kScreenRows;
}

}  // namespace

bool HostTerminal::Open() {
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || tcgetattr(tty, &saved) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  setlocale(LC_CTYPE, "");
  look_.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  keys_.SetUtf8(look_.utf8);
  int error;
  described_ = setupterm(nullptr, tty, &error) == 0;
  int colours = described_ ? tigetnum("colors") : 8;
  const char* depth = getenv("COLORTERM");
  bool true_colour = depth && (!strcmp(depth, "truecolor") || !strcmp(depth, "24bit"));
  mono_ = colours < 8;
  look_.colours = mono_         ? TerminalLook::kMono
                  : true_colour ? TerminalLook::kTrueColour
                  : colours >= 16 ? TerminalLook::kAnsi16
                                  : TerminalLook::kAnsi8;
  // The line-drawing set may need enabling first (enacs): at every clear.
  const char* clear = Find("clear");
  look_.clear = Keep(Find("enacs"), clear ? clear : "\x1b[H\x1b[2J");
  look_.sgr0 = Cap("sgr0", "\x1b[m");
  look_.hide_cursor = Cap("civis", "\x1b[?25l");
  look_.smacs = Cap("smacs", nullptr);
  look_.rmacs = Cap("rmacs", nullptr);
  look_.acsc = Find("acsc");
  // The underline cursor where the terminal can set the shape; back to the
  // user's own shape at the end.
  const char* shape = Find("Ss");
  const char* cnorm = Find("cnorm");
  if (!cnorm) cnorm = "\x1b[?25h";
  look_.show_cursor = Keep(cnorm, shape ? tiparm(shape, 4) : "");
  restore_ = Keep(look_.sgr0, shape ? tiparm(shape, 0) : "", cnorm);
  DescribeKeys();
  diff_.SetLook(&look_);
  return true;
}

void HostTerminal::Install() {
  os.bios = this;
  os.display = this;
  os.keyboard = this;
  the_terminal = this;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnEnd;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = OnChange;
  sigaction(SIGWINCH, &action, nullptr);
  sigaction(SIGCONT, &action, nullptr);
  atexit(RestoreAtExit);
}

// A string of the terminal's description, or null.
const char* HostTerminal::Find(const char* name) {
  const char* text = described_ ? tigetstr(name) : nullptr;
  return text == reinterpret_cast<char*>(-1) ? nullptr : text;
}

// A kept copy of a string of the description, or the fallback.
const char* HostTerminal::Cap(const char* name, const char* fallback) {
  const char* text = Find(name);
  return text ? Keep(text) : fallback;
}

// A copy of up to three strings in one, each cut at 31 bytes, "$<5>"
// padding left out.
const char* HostTerminal::Keep(const char* a, const char* b, const char* c) {
  char* start = caps_ + caps_used_;
  char* p = start;
  const char* parts[] = {a, b, c};
  for (const char* part : parts) {
    int kept = 0;
    for (const char* s = part; s && *s && kept < 31 && p < caps_ + sizeof caps_ - 1; ++s) {
      if (s[0] == '$' && s[1] == '<' && strchr(s, '>')) {
        s = strchr(s, '>');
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

void HostTerminal::DescribeKeys() {
  const char* name = kKeyCaps;
  for (uint8_t scan : kKeyScans) {
    const char* sequence = Find(name);
    if (sequence) keys_.AddSequence(sequence, scan);
    name += strlen(name) + 1;
  }
}

uint16_t HostTerminal::EquipmentWord() { return mono_ ? 0x0030 : 0x0020; }

// Start above end, or an end below the character cell (9 to 0, 20 to 20),
// is the BIOS's way to hide the cursor.
void HostTerminal::SetCursorShape(uint8_t start, uint8_t end) {
  cursor_visible_ = start <= end && end < 14;
}

void HostTerminal::LineText(const char* text, int count) { Send(text, count); }

void HostTerminal::Update(const ScreenState& screen) {
  screen_ = screen;
  if (!paging_) {
    paging_ = true;
    EnterRaw();
  }
  Paint();
}

void HostTerminal::Beep() { Send("\a", 1); }

uint8_t HostTerminal::AdapterType() { return mono_ ? 0 : 2; }

void HostTerminal::Suspend() {
  if (raw_now) Leave(false);
}

void HostTerminal::Resume() {
  if (!paging_ || !suspended_) return;
  suspended_ = false;
  EnterRaw();
  diff_.Invalidate();
  Paint();
}

void HostTerminal::Restore() {
  if (raw_now) Leave(true);
}

bool HostTerminal::KeyWaiting() {
  Service();
  return Ready();
}

// Waits in poll on the terminal and the self-pipe, so the wait costs no
// processor time; a started sequence waits at most for the decoder's timeout.
uint16_t HostTerminal::ReadKey() {
  for (;;) {
    Service();
    if (Ready()) {
      key_ready_ = false;
      return key_;
    }
    pollfd fds[2] = {{tty, POLLIN, 0}, {wake[0], POLLIN, 0}};
    poll(fds, 2, keys_.WaitMs(NowMs()));
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) raise(SIGHUP);  // the terminal is gone
  }
}

// Sends what changed, or the notice while the terminal is too small.
void HostTerminal::Paint() {
  if (!paging_ || suspended_) return;
  HoldSignals();
  if (repaint) {
    repaint = 0;
    EnterRaw();  // a stopped and continued run finds the shell's modes
    notice_ = false;
    diff_.Invalidate();
  }
  if (!Fits()) {
    if (!notice_) {
      char* p = stpcpy(stpcpy(stpcpy(out, look_.sgr0), look_.clear), kNotice);
      Send(out, static_cast<int>(p - out));
      notice_ = true;
      diff_.Invalidate();
    }
  } else {
    notice_ = false;
    do {
      Send(out, diff_.Render(screen_, cursor_visible_, out, sizeof out));
    } while (!diff_.InSync());
  }
  PrepareExit();
  ReleaseSignals();
}

// Normal attributes and the user's cursor at the DOS cursor, where the
// shell's prompt follows; a new line only when the cursor stands inside a
// line, so that the prompt does not run on from the installer's text.
void HostTerminal::PrepareExit() {
  char* p = stpcpy(exit_bytes, restore_);
  p += snprintf(p, 16, "\x1b[%d;%dH", screen_.cursor_row + 1, screen_.cursor_col + 1);
  exit_break_len = screen_.cursor_col != 0 ? 2 : 0;
  if (exit_break_len) p = stpcpy(p, "\r\n");
  exit_len = static_cast<int>(p - exit_bytes);
}

// The terminal in its own modes again, the last screen left in place.
void HostTerminal::Leave(bool line_break) {
  HoldSignals();
  Send(exit_bytes, exit_len - (line_break ? 0 : exit_break_len));
  tcsetattr(tty, TCSADRAIN, &saved);
  raw_now = 0;
  suspended_ = true;
  ReleaseSignals();
}

void HostTerminal::Service() {
  char sink[16];
  while (read(wake[0], sink, sizeof sink) > 0) {
  }
  if (repaint) Paint();
}

bool HostTerminal::Ready() {
  if (!key_ready_) {
    Drain();
    key_ready_ = keys_.Next(NowMs(), &key_) == KeyDecoder::kKey;
  }
  return key_ready_;
}

// What the terminal holds, without waiting.
void HostTerminal::Drain() {
  char bytes[KeyDecoder::kCapacity];
  pollfd fd = {tty, POLLIN, 0};
  while (keys_.Room() > 0 && poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    ssize_t n = read(tty, bytes, keys_.Room());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) raise(SIGHUP);
    keys_.Push(bytes, static_cast<int>(n));
  }
}

}  // namespace kv
