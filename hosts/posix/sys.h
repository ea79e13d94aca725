// The host's file and process calls, made straight to the kernel (no C
// library comes along in the installer), each made again when the host
// interrupts it (EINTR): a DOS call fails only when the host really refuses
// it. This one place keeps every call going after EINTR (the few made
// through Once aside). Results are the C library's: -1 with errno set. Only
// calls that both x86-64 and arm64 have are made (openat, not open; ppoll,
// not poll; clone, not fork).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

struct pollfd;
struct stat;
struct statfs;
struct timespec;

namespace kv {
namespace sys {

long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0);
// One try, for callers that count their tries themselves (the terminal's)
// and for close, which must not be made again: on Linux the descriptor is
// gone even when close reports EINTR.
long Once(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0);

inline long Arg(const void* p) { return reinterpret_cast<long>(p); }

inline int OpenAt(int dir, const char* name, int flags, int mode = 0) {
  return static_cast<int>(Call(SYS_openat, dir, Arg(name), flags, mode));
}
// Not followed when `flags` holds AT_SYMLINK_NOFOLLOW; "" with AT_EMPTY_PATH
// is `dir` itself.
inline int StatAt(int dir, const char* name, struct stat* st, int flags) {
  return static_cast<int>(Call(SYS_newfstatat, dir, Arg(name), Arg(st), flags));
}
inline int UnlinkAt(int dir, const char* name) { return static_cast<int>(Call(SYS_unlinkat, dir, Arg(name), 0)); }
inline int MkdirAt(int dir, const char* name, int mode) {
  return static_cast<int>(Call(SYS_mkdirat, dir, Arg(name), mode));
}
inline int RenameAt(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return static_cast<int>(Call(SYS_renameat2, from_dir, Arg(from), to_dir, Arg(to), flags));
}
inline int AccessAt(int dir, const char* name, int mode) {
  return static_cast<int>(Call(SYS_faccessat, dir, Arg(name), mode));
}
inline int Fchdir(int dir) { return static_cast<int>(Call(SYS_fchdir, dir)); }
inline int Fstatfs(int fd, struct statfs* fs) { return static_cast<int>(Call(SYS_fstatfs, fd, Arg(fs))); }
inline int Syncfs(int fd) { return static_cast<int>(Call(SYS_syncfs, fd)); }
inline long Seek(int fd, long offset, int whence) { return Call(SYS_lseek, fd, offset, whence); }
inline long Read(int fd, void* buffer, size_t count) { return Call(SYS_read, fd, Arg(buffer), static_cast<long>(count)); }
inline long Write(int fd, const void* buffer, size_t count) {
  return Call(SYS_write, fd, Arg(buffer), static_cast<long>(count));
}
inline int Allocate(int fd, int mode, long offset, long length) {
  return static_cast<int>(Call(SYS_fallocate, fd, mode, offset, length));
}
inline int Truncate(int fd, long length) { return static_cast<int>(Call(SYS_ftruncate, fd, length)); }
// The times of the open file itself.
inline int SetTimes(int fd, const struct timespec* times) {
  return static_cast<int>(Call(SYS_utimensat, fd, 0, Arg(times), 0));
}
inline long ReadLink(const char* path, char* buffer, size_t room) {
  return Call(SYS_readlinkat, AT_FDCWD, Arg(path), Arg(buffer), static_cast<long>(room));
}
// The length of the text with its NUL, or -1.
inline long Getcwd(char* buffer, size_t room) { return Call(SYS_getcwd, Arg(buffer), static_cast<long>(room)); }
inline int Wait(pid_t pid) { return static_cast<int>(Call(SYS_wait4, pid, 0, 0, 0)); }
inline uid_t EffectiveUser() { return static_cast<uid_t>(Call(SYS_geteuid)); }
// Directory entries of `dir` (opened for reading) from where its reading
// stands, as the kernel packs them; 0 at the end.
inline long DirEntries(int dir, void* buffer, size_t room) {
  return Call(SYS_getdents64, dir, Arg(buffer), static_cast<long>(room));
}
inline int Close(int fd) { return static_cast<int>(Once(SYS_close, fd)); }
// A wait that a signal ends with EINTR, as it should; a negative timeout
// waits for ever.
int Poll(struct pollfd* fds, unsigned count, int timeout_ms);
inline long ReadOnce(int fd, void* buffer, size_t count) {
  return Once(SYS_read, fd, Arg(buffer), static_cast<long>(count));
}
inline long WriteOnce(int fd, const void* buffer, size_t count) {
  return Once(SYS_write, fd, Arg(buffer), static_cast<long>(count));
}
inline int Pipe(int fds[2], int flags) { return static_cast<int>(Call(SYS_pipe2, Arg(fds), flags)); }
inline int Ioctl(int fd, unsigned long request, void* arg) {
  return static_cast<int>(Call(SYS_ioctl, fd, static_cast<long>(request), Arg(arg)));
}
inline int ClockTime(int clock, struct timespec* now) {
  return static_cast<int>(Call(SYS_clock_gettime, clock, Arg(now)));
}

// A terminal's modes as the kernel keeps them (TCGETS): the C library's
// struct termios has the same fields at the same places, then more room
// for control characters and the speeds; its tcgetattr and tcsetattr copy
// between the two (this system's tcsetattr also reads the modes before and
// after, to report EINVAL when nothing changed but a character size or
// parity was asked for: the terminal's SetModes checks the flags it needs
// itself). The flags and indexes are <termios.h>'s.
struct TtyModes {
  uint32_t c_iflag, c_oflag, c_cflag, c_lflag;
  uint8_t c_line;
  uint8_t c_cc[19];
};
static_assert(offsetof(termios, c_cc) == offsetof(TtyModes, c_cc), "the C library's termios starts as the kernel's");
static_assert(TCSETS + TCSADRAIN == TCSETSW && TCSETS + TCSAFLUSH == TCSETSF, "tcsetattr's order");
inline int GetModes(int fd, TtyModes* modes) { return Ioctl(fd, TCGETS, modes); }
// `when` as for tcsetattr: TCSANOW, TCSADRAIN or TCSAFLUSH, which pick
// TCSETS, TCSETSW or TCSETSF. One try.
inline int SetModes(int fd, int when, const TtyModes* modes) {
  return static_cast<int>(Once(SYS_ioctl, fd, TCSETS + when, Arg(modes)));
}

// The kernel's signal set: bit n - 1 stands for signal n (1 to 64). The C
// library's sigset_t holds it in its first 64 bits and room beyond.
using SignalSet = uint64_t;
inline SignalSet SignalBit(int sig) { return SignalSet{1} << (sig - 1); }
// sigprocmask: `how` SIG_BLOCK, SIG_UNBLOCK or SIG_SETMASK; `old` may be null.
inline int MaskSignals(int how, const SignalSet* set, SignalSet* old) {
  return static_cast<int>(Call(SYS_rt_sigprocmask, how, Arg(set), Arg(old), sizeof(SignalSet)));
}
// raise: the signal to this thread, as the C library sends it.
inline int SignalSelf(int sig) { return static_cast<int>(Once(SYS_tgkill, Call(SYS_getpid), Call(SYS_gettid), sig)); }

// fork: a child that shares nothing, SIGCHLD to the parent at its end.
inline int Fork() { return static_cast<int>(Call(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

// The kernel's sigaction (the same on x86-64 and arm64): what the C
// library's wraps. SetAction gives x86-64 the return path from a handler
// that the kernel there needs.
struct SignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  SignalSet mask;
};
int SetAction(int sig, const SignalAction* action, SignalAction* old);

inline int Execute(int program, char* const* argv, char* const* env) {
  return static_cast<int>(Call(SYS_execveat, program, Arg(""), Arg(argv), Arg(env), AT_EMPTY_PATH));
}

}  // namespace sys
}  // namespace kv
