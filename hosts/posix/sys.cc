/*
 * Passes system calls to the kernel through one function, Once, and has Call repeat it for as long
 * as EINTR interrupts it.
 */
#include "hosts/posix/sys.h"

#include <errno.h>

namespace kv {
namespace sys {

long Once(long number, long a, long b, long c, long d, long e) { return syscall(number, a, b, c, d, e); }

long Call(long number, long a, long b, long c, long d, long e) {
  long result;
  do result = Once(number, a, b, c, d, e);
  while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace sys
}  // namespace kv
