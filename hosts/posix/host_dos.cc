#include "hosts/posix/host_dos.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "hosts/posix/host_paths.h"

namespace kv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Read-only is the lack of every write bit, whoever runs us: DOS refuses to
// change such a file, and root must not slip past that.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

DosError DosErrorOf(int err, const HostPath& path) {
  switch (err) {
    case ENOENT: return path.dir_found ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EXDEV: return kErrNotSameDevice;
    default: return kErrAccessDenied;
  }
}

// A name that another user may have prepared is never opened blindly: reading
// takes regular files only and never blocks on a FIFO or a device.
const int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Attempts at replacing a name that another process keeps putting back.
const int kCreateAttempts = 4;

// What follows the last "/" of a host path; a loop rather than strrchr,
// one function less taken from the C library.
const char* LastName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

DosError NotRegular(const struct stat& st) { return S_ISDIR(st.st_mode) ? kErrAccessDenied : kErrFileNotFound; }

int16_t Refuse(int fd, DosError e) {
  close(fd);
  return static_cast<int16_t>(-e);
}

int16_t HandleOf(int fd, const HostPath& path) {
  if (fd < 0) return static_cast<int16_t>(-DosErrorOf(errno, path));
  if (fd < 32768) return static_cast<int16_t>(fd);
  close(fd);
  return -kErrTooManyOpenFiles;
}

time_t LocalTime(uint16_t date, uint16_t time) {
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  t.tm_isdst = -1;
  return mktime(&t);
}


// argv[0] is the program, then the words of the tail as they stand: no
// shell ever sees them.
void SplitTail(char* program, const PStr& tail, char* words, char** argv) {
  int argc = 0;
  argv[argc++] = program;
  for (int i = 0; i < tail.len;) {
    if (IsBlank(tail.s[i])) {
      ++i;
      continue;
    }
    int start = i;
    while (i < tail.len && !IsBlank(tail.s[i])) ++i;
    Cp437ToUtf8(tail.s + start, i - start, words, 3 * (i - start) + 1);
    argv[argc++] = words;
    words += strlen(words) + 1;
  }
  argv[argc] = nullptr;
}

// What was set before goes to `old`, unless null. sigaction serves in
// place of signal() too: one function less taken from the C library.
void Ignore(int sig, struct sigaction* old) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(sig, &ignore, old);
}

// Like a DOS parent, we wait out the child; a Ctrl+C typed to it must not
// end the installer.
bool RunChild(const char* program, char* const* argv) {
  struct sigaction old_int, old_quit;
  Ignore(SIGINT, &old_int);
  Ignore(SIGQUIT, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    execv(program, argv);
    _exit(127);
  }
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return pid > 0;
}

}  // namespace

void OccupyStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
}

void TakeHostDefaults() {
  // Files we create must stay ours to stamp and to delete: the umask may take
  // rights from group and others, never from the owner.
  mode_t mask = umask(0);
  umask(mask & 077);
  // A file-size limit makes a write fall short, and the short file is
  // reported; the signal would end the run with the terminal raw.
  Ignore(SIGXFSZ, nullptr);
}

void InstallHostDos(HostDos* dos) { InstallDosServices(dos); }

DosError HostDos::Lookup(const PStr& dos, HostPath* path, struct stat* st, bool follow) {
  if (DosError e = ToHostPath(dos, path, &reported_)) return e;
  int done = follow ? stat(OwnOr(path->text), st) : lstat(path->text, st);
  return done == 0 ? kErrNone : DosErrorOf(errno, *path);
}

DosError HostDos::ProgramFile(const PStr& program, HostPath* path) {
  struct stat st;
  if (DosError e = Lookup(program, path, &st, true)) return e;
  return S_ISREG(st.st_mode) ? kErrNone : kErrFileNotFound;
}

// The own file is the running program's file itself, whatever now stands
// under its name.
const char* HostDos::OwnOr(const char* host) const {
  return own_file_[0] && strcmp(host, own_file_) == 0 ? "/proc/self/exe" : host;
}

// Only a regular file is opened, for reading, checked again on the open
// descriptor in case the name was swapped meanwhile. The install record is
// never read through a link, nor from a file with a second name elsewhere.
int16_t HostDos::Open(const PStr& name, OpenMode mode) {
  HostPath path;
  struct stat st;
  bool follow = mode == kOpenRead;
  if (DosError e = Lookup(name, &path, &st, follow)) return static_cast<int16_t>(-e);
  if (!S_ISREG(st.st_mode)) return static_cast<int16_t>(-NotRegular(st));
  int fd = open(OwnOr(path.text), O_RDONLY | kOpenFlags | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return static_cast<int16_t>(-DosErrorOf(errno, path));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(fd, kErrFileNotFound);
  if (!follow && st.st_nlink > 1) return Refuse(fd, kErrAccessDenied);
  return HandleOf(fd, path);
}

// What stands under the name (a file, a link, a FIFO, a device) is removed and
// a new regular file made with O_EXCL, so that nothing it pointed at is ever
// opened, truncated or dated.
int16_t HostDos::Create(const PStr& name) {
  HostPath path;
  struct stat st;
  if (DosError e = ToHostPath(name, &path, &reported_)) return static_cast<int16_t>(-e);
  if (lstat(path.text, &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st))))
    return -kErrAccessDenied;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (unlink(path.text) != 0 && errno != ENOENT) return static_cast<int16_t>(-DosErrorOf(errno, path));
    int fd = open(path.text, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
    if (fd >= 0 || errno != EEXIST) return HandleOf(fd, path);
  }
  return -kErrAccessDenied;
}

void HostDos::Close(int16_t handle) {
  if (handle < 0) return;
  if (handle == reserved_) GiveBackRoom();
  ahead_.Drop(handle);
  close(handle);
}

void HostDos::Seek(int16_t handle, int32_t position) {
  ahead_.Drop(handle);
  lseek(handle, position, SEEK_SET);
}

uint16_t HostDos::Read(int16_t handle, uint16_t count, uint8_t* buffer) {
  ahead_.Drop(handle);
  ssize_t n = read(handle, buffer, count);
  return static_cast<uint16_t>(n > 0 ? n : 0);
}

uint16_t HostDos::ReadView(int16_t handle, uint16_t count, uint8_t*, const uint8_t** bytes) {
  return ahead_.Read(handle, count, bytes);
}

uint16_t HostDos::Write(int16_t handle, uint16_t count, const uint8_t* buffer) {
  ssize_t n = write(handle, buffer, count);
  return static_cast<uint16_t>(n > 0 ? n : 0);
}

// Blocks set aside past the end of the file (the writes then find them
// ready); the length still grows with the data alone, so a file cut short
// never looks whole. Its Close gives back what was not written.
DosError HostDos::Reserve(int16_t handle, int32_t bytes) {
  if (handle < 0) return kErrInvalidHandle;
  if (bytes <= 0) return kErrNone;
  reserved_ = handle;  // even a failed call may have set part aside
  reserved_bytes_ = bytes;
  return fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0 ? kErrNone : kErrAccessDenied;
}

// Cutting a file to its own length frees the blocks behind it.
bool HostDos::GiveBackRoom() {
  int fd = reserved_;
  struct stat st;
  reserved_ = -1;
  return fstat(fd, &st) == 0 && st.st_size < reserved_bytes_ && ftruncate(fd, st.st_size) == 0;
}

DosError HostDos::Commit(int16_t handle) { return fcntl(handle, F_GETFD) < 0 ? kErrInvalidHandle : kErrNone; }

DosError HostDos::SetDateTime(int16_t handle, uint16_t date, uint16_t time) {
  // A negative handle must never reach futimens: -100 would name the
  // current directory.
  if (handle < 0) return kErrInvalidHandle;
  time_t local = LocalTime(date, time);
  struct timespec stamp[2] = {{local, 0}, {local, 0}};
  if (futimens(handle, stamp) == 0) return kErrNone;
  return errno == EBADF ? kErrInvalidHandle : kErrAccessDenied;
}

DosError HostDos::FindFirst(const PStr& path, uint8_t attr, FoundFile* found) {
  HostPath host;
  struct stat st;
  DosError e = Lookup(path, &host, &st, true);
  if (e == kErrFileNotFound || (e == kErrNone && !S_ISREG(st.st_mode))) return kErrNoMoreFiles;
  if (e) return e;
  found->name = FromHost(LastName(host.text));
  found->size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  found->attr = kAttrArchive | (IsReadOnly(st) ? kAttrReadOnly : 0);
  return kErrNone;
}

PStr HostDos::CurrentDir() {
  char cwd[kHostPathRoom];
  return reported_.Report(getcwd(cwd, sizeof cwd) ? cwd : "/");
}

DosError HostDos::MakeDir(const PStr& path) {
  HostPath host;
  if (DosError e = ToHostPath(path, &host, &reported_)) return e;
  return mkdir(host.text, 0777) == 0 ? kErrNone : DosErrorOf(errno, host);
}

DosError HostDos::ChangeDir(const PStr& path) {
  HostPath host;
  if (path.len == 0) return kErrPathNotFound;
  if (DosError e = ToHostPath(path, &host, &reported_)) return e;
  return chdir(host.text) == 0 ? kErrNone : kErrPathNotFound;
}

DosError HostDos::SelectDrive(uint8_t drive) { return drive == 2 ? kErrNone : kErrInvalidDrive; }

DosError HostDos::DiskReset() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = fd >= 0 && syncfs(fd) == 0;
  if (fd >= 0) close(fd);
  return synced ? kErrNone : kErrAccessDenied;
}

int32_t HostDos::FreeBytes() {
  struct statvfs fs;
  if (statvfs(".", &fs) != 0) return 0;
  return CapFreeBytes(uint64_t{fs.f_bavail} * fs.f_frsize);
}

// A link is removed itself, never what it points at.
DosError HostDos::Delete(const PStr& path) {
  HostPath host;
  struct stat st;
  if (DosError e = Lookup(path, &host, &st, false)) return e;
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kErrAccessDenied;
  return unlink(host.text) == 0 ? kErrNone : DosErrorOf(errno, host);
}

DosError HostDos::Rename(const PStr& from, const PStr& to) {
  HostPath old_path, new_path;
  struct stat st;
  if (DosError e = Lookup(from, &old_path, &st, false)) return e;
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) return kErrAccessDenied;
  if (DosError e = ToHostPath(to, &new_path, &reported_)) return e;
  if (lstat(new_path.text, &st) == 0) return kErrAccessDenied;
  return ::rename(old_path.text, new_path.text) == 0 ? kErrNone : DosErrorOf(errno, new_path);
}

int32_t HostDos::FreedByDelete(const PStr& path) {
  HostPath host;
  struct stat st;
  if (Lookup(path, &host, &st, false) || !S_ISREG(st.st_mode) || st.st_nlink != 1) return 0;
  int64_t allocated = int64_t{st.st_blocks} * 512;
  return CapFreeBytes(static_cast<uint64_t>(allocated < st.st_size ? allocated : st.st_size));
}

PStr HostDos::Get(const char* name) {
  const char* value = getenv(name);
  return FromHost(value ? value : "");
}

bool HostDos::CanStart(const PStr& program) {
  HostPath path;
  return ProgramFile(program, &path) == kErrNone && access(path.text, X_OK) == 0;
}

DosError HostDos::Execute(const PStr& program, const PStr& tail) {
  HostPath path;
  if (DosError e = ProgramFile(program, &path)) return e;
  char words[255 * 4 + 1];
  char* argv[255 / 2 + 3];
  SplitTail(path.text, tail, words, argv);
  if (os.display) os.display->Suspend();
  bool ran = RunChild(path.text, argv);
  if (os.display) os.display->Resume();
  return ran ? kErrNone : kErrNotEnoughMemory;  // DOS has no code of its own for a failed fork
}

PStr HostDos::ProgramPath() {
  ssize_t n = readlink("/proc/self/exe", own_file_, sizeof own_file_ - 1);
  own_file_[n > 0 ? n : 0] = 0;
  return reported_.Report(own_file_);
}

int HostDos::ParamCount() {
  int count = 0;
  for (int i = 1; i < argc_; ++i) {
    bool in_word = false;
    for (const char* c = argv_[i]; *c; ++c) {
      if (!IsBlank(*c) && !in_word) ++count;
      in_word = !IsBlank(*c);
    }
  }
  return count;
}

void HostDos::Exit(int code) {
  if (os.display) os.display->Restore();
  exit(code);
}

}  // namespace kv
