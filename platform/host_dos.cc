/*
 * Carries out the installer's DOS services with POSIX calls. A DOS name first becomes a host path,
 * mostly through Lookup, which also fetches the file's status; the method then applies the DOS
 * rules that the host would not enforce, makes the system call and turns errno into a DOS error.
 * File handles are the host's descriptors, and Open and Create return an error as a negative
 * number. InstallHostDos must run before the services are used through `os`; running a child also
 * brackets it with the display's Suspend and Resume.
 */
#include "platform/host_dos.h"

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

#include "platform/host_paths.h"

namespace kv {
namespace {

// DOS has no code of its own for a failed fork: it says memory is short.
const DosError kErrNoMemory = static_cast<DosError>(8);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Read-only is the lack of every write bit, whoever runs us: DOS refuses to
// change such a file, and root must not slip past that.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// ENOENT alone does not tell a missing file from a missing directory, so `dir_found` decides: for
// C:\A\B it is "file not found" if A exists, else "path not found".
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

// The host path of `dos` and what it names.
DosError Lookup(const PStr& dos, HostPath* path, struct stat* st) {
  if (DosError e = ToHostPath(dos, path)) return e;
  return stat(path->text, st) == 0 ? kErrNone : DosErrorOf(errno, *path);
}

// Call it directly after open, while errno is still that call's. A descriptor of 32768 or more
// would turn negative in 16 bits and read as an error, so it is closed and refused.
int16_t HandleOf(int fd, const HostPath& path) {
  if (fd < 0) return static_cast<int16_t>(-DosErrorOf(errno, path));
  if (fd < 32768) return static_cast<int16_t>(fd);
  close(fd);
  return -kErrTooManyOpenFiles;
}

// Unpacks the DOS date (7 bits of years since 1980, 4 of month, 5 of day) and time (5 bits of
// hour, 6 of minute, 5 of two-second steps). 166Eh and 6BC5h give 14 March 1991, 13:30:10.
time_t LocalTime(uint16_t date, uint16_t time) {
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  // Lets mktime find out whether summer time applied on that date.
  t.tm_isdst = -1;
  return mktime(&t);
}

DosError ProgramFile(const PStr& program, HostPath* path) {
  struct stat st;
  if (DosError e = Lookup(program, path, &st)) return e;
  return S_ISREG(st.st_mode) ? kErrNone : kErrFileNotFound;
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
    // The room given is this word's worst case, three UTF-8 bytes per character and the NUL, not
    // what is left of `words`: the caller must provide enough for the whole tail.
    Cp437ToUtf8(tail.s + start, i - start, words, 3 * (i - start) + 1);
    argv[argc++] = words;
    words += strlen(words) + 1;
  }
  argv[argc] = nullptr;
}

// Like a DOS parent, we wait out the child; a Ctrl+C typed to it must not
// end the installer.
bool RunChild(const char* program, char* const* argv) {
  // Set before the fork, so that no Ctrl+C can slip in between. The child takes the old actions
  // back, since ignored signals would stay ignored across execv.
  struct sigaction ignore = {}, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    execv(program, argv);
    // _exit skips the atexit handlers, which would otherwise put back the terminal that the parent
    // still manages.
    _exit(127);
  }
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  // True means that a child was started and waited for; its exit status is not passed on.
  return pid > 0;
}

}  // namespace

// 3221225472 bytes become 2147483647 instead of a negative number.
int32_t CapFreeBytes(uint64_t bytes) { return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes); }

void InstallHostDos(HostDos* dos) {
  os.handles = dos;
  os.times = dos;
  os.search = dos;
  os.dirs = dos;
  os.space = dos;
  os.names = dos;
  os.env = dos;
  os.children = dos;
  os.process = dos;
}

int16_t HostDos::Open(const PStr& name, OpenMode mode) {
  HostPath path;
  struct stat st;
  if (DosError e = Lookup(name, &path, &st)) return static_cast<int16_t>(-e);
  // The host would open a directory for reading, so it is refused here.
  if (S_ISDIR(st.st_mode) || (mode != kOpenRead && IsReadOnly(st))) return -kErrAccessDenied;
  return HandleOf(open(path.text, (mode == kOpenRead ? O_RDONLY : O_RDWR) | O_CLOEXEC), path);
}

int16_t HostDos::Create(const PStr& name) {
  HostPath path;
  struct stat st;
  if (DosError e = ToHostPath(name, &path)) return static_cast<int16_t>(-e);
  // A failed stat is no error here: the file may simply not exist yet.
  if (stat(path.text, &st) == 0 && IsReadOnly(st)) return -kErrAccessDenied;
  return HandleOf(open(path.text, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), path);
}

void HostDos::Close(int16_t handle) {
  if (handle >= 0) close(handle);
}

void HostDos::Seek(int16_t handle, int32_t position) { lseek(handle, position, SEEK_SET); }

uint16_t HostDos::Read(int16_t handle, uint16_t count, uint8_t* buffer) {
  // End of file and a failed read both come back as 0.
  ssize_t n = read(handle, buffer, count);
  return static_cast<uint16_t>(n > 0 ? n : 0);
}

uint16_t HostDos::Write(int16_t handle, uint16_t count, const uint8_t* buffer) {
  ssize_t n = write(handle, buffer, count);
  return static_cast<uint16_t>(n > 0 ? n : 0);
}

DosError HostDos::SetDateTime(int16_t handle, uint16_t date, uint16_t time) {
  // A negative handle must never reach futimens: -100 would name the
  // current directory.
  if (handle < 0) return kErrInvalidHandle;
  struct timespec stamp[2] = {{LocalTime(date, time), 0}, {LocalTime(date, time), 0}};
  if (futimens(handle, stamp) == 0) return kErrNone;
  return errno == EBADF ? kErrInvalidHandle : kErrAccessDenied;
}

DosError HostDos::FindFirst(const PStr& path, uint8_t attr, FoundFile* found) {
  HostPath host;
  struct stat st;
  DosError e = Lookup(path, &host, &st);
  // A missing file or one that is not regular ends the search; a missing directory keeps its own
  // error.
  if (e == kErrFileNotFound || (e == kErrNone && !S_ISREG(st.st_mode))) return kErrNoMoreFiles;
  if (e) return e;
  // The name as the disk spells it, which may differ in case from the one asked for.
  found->name = FromHost(strrchr(host.text, '/') + 1);
  found->size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  found->attr = kAttrArchive | (IsReadOnly(st) ? kAttrReadOnly : 0);
  return kErrNone;
}

PStr HostDos::CurrentDir() {
  char cwd[kHostPathRoom];
  return ToDosPath(getcwd(cwd, sizeof cwd) ? cwd : "/");
}

DosError HostDos::MakeDir(const PStr& path) {
  HostPath host;
  if (DosError e = ToHostPath(path, &host)) return e;
  return mkdir(host.text, 0755) == 0 ? kErrNone : DosErrorOf(errno, host);
}

DosError HostDos::ChangeDir(const PStr& path) {
  HostPath host;
  if (path.len == 0) return kErrPathNotFound;
  if (DosError e = ToHostPath(path, &host)) return e;
  return chdir(host.text) == 0 ? kErrNone : kErrPathNotFound;
}

// Drives count from 0 for A:, so 2 is C:, the one drive there is.
DosError HostDos::SelectDrive(uint8_t drive) { return drive == 2 ? kErrNone : kErrInvalidDrive; }

int32_t HostDos::FreeBytes() {
  struct statvfs fs;
  if (statvfs(".", &fs) != 0) return 0;
  // Widened before multiplying: 1000000 blocks of 4096 bytes already pass INT32_MAX.
  return CapFreeBytes(uint64_t{fs.f_bavail} * fs.f_frsize);
}

DosError HostDos::Delete(const PStr& path) {
  HostPath host;
  struct stat st;
  if (DosError e = Lookup(path, &host, &st)) return e;
  // unlink asks for write permission on the directory, not the file, so the read-only rule must be
  // kept here.
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kErrAccessDenied;
  return unlink(host.text) == 0 ? kErrNone : DosErrorOf(errno, host);
}

DosError HostDos::Rename(const PStr& from, const PStr& to) {
  HostPath old_path, new_path;
  struct stat st;
  if (DosError e = Lookup(from, &old_path, &st)) return e;
  if (IsReadOnly(st)) return kErrAccessDenied;
  if (DosError e = ToHostPath(to, &new_path)) return e;
  // rename would silently replace an existing target. lstat also sees a dangling link. A change of
  // case alone is refused too, as the new name finds the old file.
  if (lstat(new_path.text, &st) == 0) return kErrAccessDenied;
  return ::rename(old_path.text, new_path.text) == 0 ? kErrNone : DosErrorOf(errno, new_path);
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
  // Each tail byte needs at most three UTF-8 bytes, and one more covers a word's NUL.
  char words[255 * 4 + 1];
  // 255 characters hold at most 128 words, as single letters between blanks; with the program and
  // the closing null that makes 130.
  char* argv[255 / 2 + 3];
  SplitTail(path.text, tail, words, argv);
  if (os.display) os.display->Suspend();
  bool ran = RunChild(path.text, argv);
  if (os.display) os.display->Resume();
  return ran ? kErrNone : kErrNoMemory;
}

PStr HostDos::ProgramPath() {
  char exe[kHostPathRoom];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no NUL; a failure leaves an empty path.
  exe[n > 0 ? n : 0] = 0;
  return ToDosPath(exe);
}

// Counts blank-separated words, not host arguments: one argument "A B" counts as two, an empty one
// as none.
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
  // Comes before exit; HostTerminal's own exit handler then finds the terminal restored and does
  // nothing.
  if (os.display) os.display->Restore();
  exit(code);
}

}  // namespace kv
