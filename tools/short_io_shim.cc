// Test support, loaded into a tool with LD_PRELOAD: every call below is
// interrupted (EINTR, nothing done) every other time, and every read and
// write moves at most half of what it is asked for. A tool that goes on
// until the work is done gives the same result as without the shim.
//
// KV_SHIM_SYNCS=FILE appends "DEVICE:INODE" of every file and folder that a
// successful fsync or fdatasync made durable to FILE.
//
// KV_SHIM_STOP_AT_SYNC=1 stops the tool (SIGSTOP) at its first flush of a
// regular file: the work is half done, its temporaries and folders made,
// for a test to send a signal then. KV_SHIM_NO_TMPFILE=1 refuses O_TMPFILE
// as a file system without it does.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Whether this call of the function that owns `calls` is the interrupted one.
bool Interrupted(std::atomic<unsigned>* calls) {
  if (calls->fetch_add(1) % 2 != 0) return false;
  errno = EINTR;
  return true;
}

size_t Half(size_t count) { return count > 1 ? (count + 1) / 2 : count; }

void NoteSynced(int fd) {
  const char* log = getenv("KV_SHIM_SYNCS");
  struct stat st;
  if (!log || syscall(SYS_fstat, fd, &st) != 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "%llu:%llu\n", static_cast<unsigned long long>(st.st_dev),
                   static_cast<unsigned long long>(st.st_ino));
  int out = static_cast<int>(syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (out < 0) return;
  if (syscall(SYS_write, out, line, n) != n) {
  }
  syscall(SYS_close, out);
}

void StopAtFirstSync(int fd) {
  static std::atomic<bool> stopped;
  struct stat st;
  if (!getenv("KV_SHIM_STOP_AT_SYNC") || syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!stopped.exchange(true)) syscall(SYS_kill, getpid(), SIGSTOP);
}

bool RefusedTmpfile(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || !getenv("KV_SHIM_NO_TMPFILE")) return false;
  errno = EOPNOTSUPP;
  return true;
}

// The mode argument of the open calls, when there is one.
mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

// One wrapper per call: `name` interrupted every other time, else passed on.
#define KV_SHIM(ret, name, params, args)                          \
  extern "C" ret name params {                                    \
    static std::atomic<unsigned> calls;                           \
    static auto next = Next<ret(*) params>(#name);                \
    if (Interrupted(&calls)) return -1;                           \
    return next args;                                             \
  }

#define KV_SHIM_IO(name, params, args)                            \
  extern "C" ssize_t name params {                                \
    static std::atomic<unsigned> calls;                           \
    static auto next = Next<ssize_t(*) params>(#name);            \
    if (Interrupted(&calls)) return -1;                           \
    count = Half(count);                                          \
    return next args;                                             \
  }

KV_SHIM_IO(read, (int fd, void* buffer, size_t count), (fd, buffer, count))
KV_SHIM_IO(write, (int fd, const void* buffer, size_t count), (fd, buffer, count))
KV_SHIM_IO(pread, (int fd, void* buffer, size_t count, off_t at), (fd, buffer, count, at))
KV_SHIM_IO(pread64, (int fd, void* buffer, size_t count, off_t at), (fd, buffer, count, at))
KV_SHIM_IO(pwrite, (int fd, const void* buffer, size_t count, off_t at), (fd, buffer, count, at))
KV_SHIM_IO(pwrite64, (int fd, const void* buffer, size_t count, off_t at), (fd, buffer, count, at))

KV_SHIM(int, fstat, (int fd, struct stat* st), (fd, st))
KV_SHIM(int, fstatat, (int dir, const char* name, struct stat* st, int flags), (dir, name, st, flags))
KV_SHIM(int, fchmod, (int fd, mode_t mode), (fd, mode))
KV_SHIM(int, fchown, (int fd, uid_t uid, gid_t gid), (fd, uid, gid))
KV_SHIM(int, mkdirat, (int dir, const char* name, mode_t mode), (dir, name, mode))
KV_SHIM(int, unlinkat, (int dir, const char* name, int flags), (dir, name, flags))
KV_SHIM(int, renameat, (int from_dir, const char* from, int to_dir, const char* to), (from_dir, from, to_dir, to))
KV_SHIM(int, renameat2, (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),
        (from_dir, from, to_dir, to, flags))
KV_SHIM(int, faccessat, (int dir, const char* name, int mode, int flags), (dir, name, mode, flags))
KV_SHIM(ssize_t, readlinkat, (int dir, const char* name, char* buffer, size_t size), (dir, name, buffer, size))

// A flush that succeeds is logged.
#define KV_SHIM_SYNC(name)                                        \
  extern "C" int name(int fd) {                                   \
    static std::atomic<unsigned> calls;                           \
    static auto next = Next<int (*)(int)>(#name);                 \
    if (Interrupted(&calls)) return -1;                           \
    StopAtFirstSync(fd);                                          \
    int done = next(fd);                                          \
    if (done == 0) NoteSynced(fd);                                \
    return done;                                                  \
  }

KV_SHIM_SYNC(fsync)
KV_SHIM_SYNC(fdatasync)

#define KV_SHIM_OPEN(name)                                        \
  extern "C" int name(const char* path, int flags, ...) {         \
    static std::atomic<unsigned> calls;                           \
    static auto next = Next<int (*)(const char*, int, ...)>(#name); \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeOf(flags, args);                            \
    va_end(args);                                                 \
    if (Interrupted(&calls) || RefusedTmpfile(flags)) return -1;  \
    return next(path, flags, mode);                               \
  }

#define KV_SHIM_OPENAT(name)                                      \
  extern "C" int name(int dir, const char* path, int flags, ...) { \
    static std::atomic<unsigned> calls;                           \
    static auto next = Next<int (*)(int, const char*, int, ...)>(#name); \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeOf(flags, args);                            \
    va_end(args);                                                 \
    if (Interrupted(&calls) || RefusedTmpfile(flags)) return -1;  \
    return next(dir, path, flags, mode);                          \
  }

KV_SHIM_OPEN(open)
KV_SHIM_OPEN(open64)
KV_SHIM_OPENAT(openat)
KV_SHIM_OPENAT(openat64)
