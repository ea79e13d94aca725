// Preloaded into the installer's twin (demo-preload/: the program itself
// is static and loads nothing) by the sweep: every read and write, made
// through the C library's functions or through syscall(2), moves at most
// 1 + (k mod KV_SHORT_IO) bytes, k counting the transfers, so that each
// caller must go on for the rest. Children do not inherit it.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

long cut = 0;
unsigned long count = 0;
long (*real_syscall)(long, ...);

__attribute__((constructor)) void Start() {
  const char* text = getenv("KV_SHORT_IO");
  cut = text ? atol(text) : 0;
  real_syscall = reinterpret_cast<long (*)(long, ...)>(dlsym(RTLD_NEXT, "syscall"));
  unsetenv("LD_PRELOAD");
  unsetenv("KV_SHORT_IO");
}

long Shorten(long asked) {
  if (cut <= 0 || asked <= 1) return asked;
  long most = 1 + static_cast<long>(count++ % static_cast<unsigned long>(cut));
  return asked < most ? asked : most;
}

}  // namespace

extern "C" {

long syscall(long number, ...) noexcept {
  va_list ap;
  long a[6];
  va_start(ap, number);
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  iovec one;
  switch (number) {
    case SYS_read: case SYS_write: case SYS_pread64: case SYS_pwrite64:
      a[2] = Shorten(a[2]);
      break;
    case SYS_readv: case SYS_writev: case SYS_preadv: case SYS_pwritev:
      if (a[2] > 0) {
        one = *reinterpret_cast<const iovec*>(a[1]);
        one.iov_len = static_cast<size_t>(Shorten(static_cast<long>(one.iov_len)));
        a[1] = reinterpret_cast<long>(&one);
        a[2] = 1;
      }
      break;
    default:
      break;
  }
  return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

ssize_t read(int fd, void* buffer, size_t n) { return real_syscall(SYS_read, fd, buffer, Shorten(static_cast<long>(n))); }
ssize_t write(int fd, const void* buffer, size_t n) {
  return real_syscall(SYS_write, fd, buffer, Shorten(static_cast<long>(n)));
}

}  // extern "C"
