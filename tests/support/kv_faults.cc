// kv_faults [NAME=VALUE...] [--] COMMAND [ARG...]: runs COMMAND with the
// faults of syscall_faults.h injected into its own system calls (its
// children run untraced). The settings come from the environment and from
// the leading arguments; the command sees none of them. Signals reach the
// command as they would without the tracer, its stops and continuations
// too, and kv_faults ends as the command ends: with its exit code, or by
// the same signal.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/syscall_faults.h"

namespace kvtest {
namespace {

pid_t traced = 0;

// Facts read from /proc and from the traced process's memory.
class ProcessFacts : public CallFacts {
 public:
  bool IsTerminal(int fd) override {
    char target[64] = {0};
    std::string link = "/proc/" + std::to_string(traced) + "/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), target, sizeof target - 1) < 0) return false;
    return strncmp(target, "/dev/pts/", 9) == 0 || strncmp(target, "/dev/tty", 8) == 0 ||
           strcmp(target, "/dev/console") == 0;
  }
  bool LineEditing(unsigned long address) override {
    // The kernel's termios: input, output, control, then local flags.
    unsigned int flags[4] = {0, 0, 0, 0};
    iovec local = {flags, sizeof flags}, remote = {reinterpret_cast<void*>(address), sizeof flags};
    if (process_vm_readv(traced, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof flags)) return true;
    return (flags[3] & ICANON) != 0;
  }
  bool PathExists(const std::string& path) override { return access(path.c_str(), F_OK) == 0; }
};

bool Poke(size_t offset, long value) {
  return ptrace(PTRACE_POKEUSER, traced, reinterpret_cast<void*>(offset), reinterpret_cast<void*>(value)) == 0;
}

// At a call's entry: the fault that strikes it. Returns whether its exit
// must carry `*result` (a call that was not made).
bool Enter(SyscallFaults* faults, const __ptrace_syscall_info& info, long* result) {
  ProcessFacts facts;
  unsigned long args[6];
  for (int i = 0; i < 6; ++i) args[i] = info.entry.args[i];
  Strike s = faults->AtEntry(static_cast<long>(info.entry.nr), args, &facts);
  switch (s.kind) {
    case Strike::kNone:
      return false;
    case Strike::kShorten:
      Poke(offsetof(user_regs_struct, rdx), s.value);
      return false;
    case Strike::kFail:
    case Strike::kSkip:
      // No call number: the kernel makes none, and the exit gives the result.
      Poke(offsetof(user_regs_struct, orig_rax), -1);
      *result = s.kind == Strike::kFail ? -s.value : s.value;
      return true;
  }
  return false;
}

bool IsStopSignal(int sig) { return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

// Signals aimed at the tracer alone go on to the command; those that the
// terminal sends to the whole group reach it without the tracer.
void Forward(int sig) {
  if (traced > 0) kill(traced, sig);
}
const int kForwarded[] = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};
const int kLeft[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction saved_forwarded[4], saved_left[5];

void TakeSignals() {
  struct sigaction forward = {}, ignore = {};
  forward.sa_handler = Forward;
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < 4; ++i) sigaction(kForwarded[i], &forward, &saved_forwarded[i]);
  for (int i = 0; i < 5; ++i) sigaction(kLeft[i], &ignore, &saved_left[i]);
}

// In the child, before exec: the dispositions kv_faults was started with.
void GiveBackSignals() {
  for (int i = 0; i < 4; ++i) sigaction(kForwarded[i], &saved_forwarded[i], nullptr);
  for (int i = 0; i < 5; ++i) sigaction(kLeft[i], &saved_left[i], nullptr);
}

[[noreturn]] void EndAs(int status) {
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  int sig = WTERMSIG(status);
  rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);  // the command dumped its own core, if any
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Follows the command from its exec to its end.
[[noreturn]] void Trace(SyscallFaults* faults) {
  bool armed = false;  // the command runs: its exec is behind
  bool owed = false;   // the call in progress was not made: its result is owed
  long result = 0;
  for (;;) {
    int status = 0;
    if (waitpid(traced, &status, __WALL) < 0) {
      if (errno == EINTR) continue;
      perror("kv_faults: waitpid");
      _exit(125);
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) EndAs(status);
    if (!WIFSTOPPED(status)) continue;
    const int sig = WSTOPSIG(status), event = status >> 16;
    long deliver = 0;
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info = {};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, traced, reinterpret_cast<void*>(sizeof info), &info) > 0) {
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && armed) {
          owed = Enter(faults, info, &result);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && owed) {
          Poke(offsetof(user_regs_struct, rax), result);
          owed = false;
        }
      }
    } else if (event == PTRACE_EVENT_STOP) {
      // A group stop: the command stays stopped until it is continued,
      // as it would untraced.
      if (IsStopSignal(sig)) {
        ptrace(PTRACE_LISTEN, traced, nullptr, nullptr);
        continue;
      }
    } else if (event == PTRACE_EVENT_EXEC) {
      armed = true;
    } else if (event == 0) {
      deliver = sig;  // a signal for the command
    }
    ptrace(PTRACE_SYSCALL, traced, nullptr, reinterpret_cast<void*>(deliver));
  }
}

int Main(int argc, char** argv) {
  SyscallFaults faults;
  std::string err;
  for (int i = 0; SyscallFaults::kNames[i]; ++i) {
    const char* value = getenv(SyscallFaults::kNames[i]);
    if (value && !faults.Set(SyscallFaults::kNames[i], value, &err)) {
      fprintf(stderr, "kv_faults: %s: %s\n", SyscallFaults::kNames[i], err.c_str());
      return 125;
    }
    unsetenv(SyscallFaults::kNames[i]);
  }
  int first = 1;
  for (; first < argc; ++first) {
    const char* eq = strchr(argv[first], '=');
    if (!eq || argv[first][0] == '/' || argv[first][0] == '.') break;
    if (!faults.Set(std::string(argv[first], static_cast<size_t>(eq - argv[first])), eq + 1, &err)) {
      fprintf(stderr, "kv_faults: %s: %s\n", argv[first], err.c_str());
      return 125;
    }
  }
  if (first < argc && strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    fprintf(stderr, "usage: kv_faults [NAME=VALUE...] [--] COMMAND [ARG...]\n");
    return 125;
  }
  // Every call stops twice, and each stop hands the processor over: on one
  // processor for the two of them that costs a few microseconds, across
  // processors many times more. The command's children inherit the choice.
  cpu_set_t one;
  CPU_ZERO(&one);
  int cpu = sched_getcpu();
  if (cpu >= 0) {
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) return perror("kv_faults: pipe"), 125;
  TakeSignals();
  traced = fork();
  if (traced < 0) return perror("kv_faults: fork"), 125;
  if (traced == 0) {
    GiveBackSignals();
    close(go[1]);
    char byte;
    // Waits until the tracer holds it: traced from its exec on.
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    execvp(argv[first], argv + first);
    fprintf(stderr, "kv_faults: %s: %s\n", argv[first], strerror(errno));
    _exit(127);
  }
  close(go[0]);
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SEIZE, traced, nullptr, reinterpret_cast<void*>(options)) != 0) {
    perror("kv_faults: ptrace");
    kill(traced, SIGKILL);
    return 125;
  }
  close(go[1]);
  // Until the exec the child runs free: the first stop is the exec's event,
  // and from there on every call stops at its entry and exit.
  Trace(&faults);
}

}  // namespace
}  // namespace kvtest

int main(int argc, char** argv) { return kvtest::Main(argc, argv); }
