// What the race cases need besides the terminal: the installer held at one
// of its own system calls while another identity changes the folders around
// it, and a folder's whole state to compare before and after. Defined here,
// inline, since the end-to-end program takes its cases' files alone.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {

// The uid of the other local user of the cases, and of an ordinary user
// who installs for themselves.
constexpr uid_t kOtherUser = 65534;
constexpr uid_t kOrdinaryUser = 4242;

// A system call as the tracer sees it at its entry: its number, the name it
// passes (empty for a call that passes none) and, for the opening calls,
// their flags.
struct CallSeen {
  long number = -1;
  std::string path;
  unsigned long flags = 0;
};

inline std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether a call creates a file or opens one for writing.
inline bool CreatesFile(const CallSeen& call) {
  if (call.number == SYS_creat) return true;
  if (call.number != SYS_open && call.number != SYS_openat) return false;
  return (call.flags & O_CREAT) || (call.flags & O_ACCMODE) != O_RDONLY;
}

namespace race_detail {

// Which argument of a call names a file, or -1.
inline int PathArgument(long number) {
  switch (number) {
    case SYS_open: case SYS_creat: case SYS_unlink: case SYS_mkdir: case SYS_chdir: case SYS_rmdir:
    case SYS_rename: case SYS_stat: case SYS_lstat: case SYS_utimes: case SYS_utime:
      return 0;
    case SYS_openat: case SYS_unlinkat: case SYS_mkdirat: case SYS_newfstatat: case SYS_renameat:
    case SYS_renameat2: case SYS_statx: case SYS_utimensat: case SYS_openat2: case SYS_faccessat:
    case SYS_faccessat2:
      return 1;
    default:
      return -1;
  }
}

inline std::string ReadString(pid_t pid, unsigned long address) {
  std::string text;
  char buf[256];
  for (int piece = 0; piece < 16 && address; ++piece) {
    iovec local = {buf, sizeof buf}, remote = {reinterpret_cast<void*>(address + piece * sizeof buf), sizeof buf};
    ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    size_t end = 0;
    while (end < static_cast<size_t>(n) && buf[end]) ++end;
    text.append(buf, end);
    if (end < static_cast<size_t>(n)) break;
  }
  return text;
}

inline CallSeen Describe(pid_t pid, const __ptrace_syscall_info& info) {
  CallSeen call;
  call.number = static_cast<long>(info.entry.nr);
  int arg = PathArgument(call.number);
  if (arg >= 0) call.path = ReadString(pid, info.entry.args[arg]);
  if (call.number == SYS_open) call.flags = info.entry.args[1];
  if (call.number == SYS_openat) call.flags = info.entry.args[2];
  return call;
}

inline long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

// The next stop of the tracee; false when it ended or the deadline passed.
inline bool NextStop(pid_t pid, long deadline, int* status, std::string* why) {
  for (;;) {
    pid_t got = waitpid(pid, status, __WALL | WNOHANG);
    if (got == pid) {
      if (WIFEXITED(*status) || WIFSIGNALED(*status)) {
        *why = "the installer ended before the call came";
        return false;
      }
      return true;
    }
    if (got < 0) {
      *why = std::string("waitpid: ") + strerror(errno);
      return false;
    }
    if (NowMs() > deadline) {
      *why = "the call never came";
      return false;
    }
    struct timespec pause = {0, 200000};
    nanosleep(&pause, nullptr);
  }
}

// Lets the tracee go without the tracer: from a stop when it is in one,
// else after stopping it first.
inline void Release(pid_t pid, bool stopped) {
  if (!stopped) {
    ptrace(PTRACE_INTERRUPT, pid, 0, 0);
    int status;
    waitpid(pid, &status, __WALL);
  }
  ptrace(PTRACE_DETACH, pid, 0, 0);
}

}  // namespace race_detail

// Attaches to the running process `pid` and lets it go on, after `start`
// (which makes it move: a key typed), until its `nth` call that `matches`
// accepts; there, with the process stopped at that call's entry (or, with
// `at_exit`, stopped just after the call returned, counting only the calls
// that succeeded), runs `act`, then lets
// the process go on untraced. This holds the process at an event of its
// own, whatever the machine's speed. False, with the reason, when the
// process ended or `timeout_ms` passed before the call came.
inline bool HoldAtCall(pid_t pid, const std::function<bool(const CallSeen&)>& matches, int nth, bool at_exit,
                       const std::function<void()>& start, const std::function<void()>& act, int timeout_ms,
                       std::string* why) {
  using namespace race_detail;
  if (ptrace(PTRACE_SEIZE, pid, 0, PTRACE_O_TRACESYSGOOD) != 0 || ptrace(PTRACE_INTERRUPT, pid, 0, 0) != 0) {
    *why = std::string("cannot trace the installer: ") + strerror(errno);
    return false;
  }
  long deadline = NowMs() + timeout_ms;
  int status = 0;
  if (!NextStop(pid, deadline, &status, why)) return false;
  start();
  int seen = 0;
  bool awaiting_exit = false;
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, 0, signal) != 0) {
      *why = std::string("ptrace: ") + strerror(errno);
      return false;
    }
    signal = 0;
    if (!NextStop(pid, deadline, &status, why)) {
      if (NowMs() > deadline) Release(pid, false);
      return false;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the tracee goes on to it; the stop of a stop signal
      // or of the attach is passed over.
      if ((status >> 16) == 0) signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && awaiting_exit) {
      // Only a call that did what it was asked counts.
      awaiting_exit = false;
      if (info.exit.rval >= 0 && ++seen == nth) break;
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !matches(Describe(pid, info))) continue;
    if (at_exit) {
      awaiting_exit = true;
    } else if (++seen == nth) {
      break;
    }
  }
  act();
  Release(pid, true);
  return true;
}

// Runs `step` in a child process with the user and group ids given and no
// supplementary groups; true when it returned true there.
inline bool AsIdentity(uid_t uid, gid_t gid, const std::function<bool()>& step) {
  pid_t child = fork();
  if (child == 0) {
    bool ok = setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0 && step();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Exchanges two names atomically.
inline bool Exchange(const std::string& a, const std::string& b) {
  return syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */) == 0;
}

// Everything under `dir`, one line per entry: its name, type, size, mode,
// owner, modification time to the nanosecond, link target, and for a file
// the digest of its bytes.
inline std::string TreeState(const std::string& dir) {
  return Shell("cd " + ShellQuote(dir) + " && find . -printf '%p %y %s %m %U %G %T@ %l\\n' | sort && " +
               "find . -type f -exec md5sum {} + | sort");
}

// The command prefix that runs a program as uid `uid` (its group the same
// number, no other groups).
inline std::string RunAs(uid_t uid) {
  return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) + " --clear-groups ";
}

}  // namespace kvtest
