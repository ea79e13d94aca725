/*
 * Forks a child that stops itself before it runs the operation, then resumes it from one
 * system-call stop to the next until the predicate accepts an entry. There the parent runs its own
 * action while the child waits, and afterwards lets it run on to its exit code.
 */
#include "tests/support/held_call.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

std::string ChildString(pid_t child, unsigned long address) {
  std::string text;
  char chunk[256];
  for (;;) {
    // Only bytes before the NUL are appended, so text.size() is also the offset of the next chunk.
    iovec local = {chunk, sizeof chunk}, remote = {reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    ssize_t n = process_vm_readv(child, &local, 1, &remote, 1, 0);
    if (n <= 0) return text;
    for (ssize_t i = 0; i < n; ++i) {
      if (!chunk[i]) return text;
      text += chunk[i];
    }
  }
}

std::function<bool(pid_t, const unsigned long*)> Named(const std::string& name, int index) {
  return [name, index](pid_t child, const unsigned long* args) { return ChildString(child, args[index]) == name; };
}

int RunHeld(const HeldCall& call, const std::function<int()>& operation, const std::function<void()>& meanwhile) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(254);
    raise(SIGSTOP);
    _exit(operation());
  }
  int status;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool held = false;
  int pass_signal = 0;
  for (;;) {
    // Once a call was held, the child runs on without system-call stops, so a later match cannot
    // run `meanwhile` again.
    ptrace(held ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, pass_signal);
    pass_signal = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 254 ? -1 : held ? WEXITSTATUS(status) : 252;
    if (WIFSIGNALED(status)) return -1;
    // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system-call stops, which tells them from a real
    // SIGTRAP. Other signals are handed on at the next resume, except SIGSTOP, which is dropped.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return -1;
    // An exit stop is too late: the call has already taken effect.
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || static_cast<long>(info.entry.nr) != call.number) continue;
    unsigned long args[6];
    for (int i = 0; i < 6; ++i) args[i] = info.entry.args[i];
    if (!call.at(child, args)) continue;
    meanwhile();
    held = true;
  }
}

}  // namespace kvtest
