#include "hosts/posix/sys.h"

#include <errno.h>
#include <time.h>

namespace kv {
namespace sys {

namespace {

// The kernel's own call: up to five arguments in registers, the result or
// the negated error number back.
long Kernel(long number, long a, long b, long c, long d, long e) {
#if defined(__x86_64__)
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  return x0;
#else
#error "system calls are made for x86-64 and arm64"
#endif
}

#if defined(__x86_64__)
// Where a signal handler returns to: x86-64's kernel has no return path of
// its own (arm64's has one in its vDSO).
extern "C" void KvSignalReturn();
asm(".text\n"
    ".type KvSignalReturn, @function\n"
    "KvSignalReturn:\n"
    "  mov $15, %eax\n"  // rt_sigreturn
    "  syscall\n"
    ".size KvSignalReturn, . - KvSignalReturn\n");
const unsigned long kRestorer = 0x04000000;  // SA_RESTORER
#endif

}  // namespace

long Once(long number, long a, long b, long c, long d, long e) {
  long result = Kernel(number, a, b, c, d, e);
  // -4095 to -1 are errors; every other value, addresses among them, is a
  // result.
  if (result < 0 && result > -4096) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

long Call(long number, long a, long b, long c, long d, long e) {
  long result;
  do result = Once(number, a, b, c, d, e);
  while (result < 0 && errno == EINTR);
  return result;
}

int Poll(struct pollfd* fds, unsigned count, int timeout_ms) {
  timespec timeout = {timeout_ms / 1000, timeout_ms % 1000 * 1000000L};
  return static_cast<int>(Once(SYS_ppoll, Arg(fds), count, timeout_ms < 0 ? 0 : Arg(&timeout), 0, 0));
}

int SetAction(int sig, const SignalAction* action, SignalAction* old) {
#if defined(__x86_64__)
  SignalAction with;
  if (action) {
    with = *action;
    with.flags |= kRestorer;
    with.restorer = KvSignalReturn;
    action = &with;
  }
#endif
  return static_cast<int>(Call(SYS_rt_sigaction, sig, Arg(action), Arg(old), sizeof(SignalSet)));
}

}  // namespace sys
}  // namespace kv
