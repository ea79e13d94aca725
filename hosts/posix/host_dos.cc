#include "hosts/posix/host_dos.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "hosts/posix/host_paths.h"
#include "hosts/posix/local_time.h"
#include "hosts/posix/sys.h"
#include "platform/dos_time.h"

extern char** environ;

namespace kv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Read-only is the lack of every write bit, whoever runs us: DOS refuses to
// change such a file, and root must not slip past that.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The directory of a name is always held, so a missing name is a missing
// file.
DosError DosErrorOf(int err) {
  switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kErrPathNotFound;
    case EXDEV: return kErrNotSameDevice;
    default: return OutOfHandles(err) ? kErrTooManyOpenFiles : kErrAccessDenied;
  }
}

int16_t Failed(DosError e) { return static_cast<int16_t>(-e); }

// A name that another user may have prepared is never opened blindly: reading
// takes regular files only and never blocks on a FIFO or a device.
const int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Attempts at replacing a name that another process keeps putting back.
const int kCreateAttempts = 4;

// A refused wait for a child is tried again this often, this far apart.
const int kWaitTries = 600, kWaitPauseMs = 100;
// The longest wait for a descriptor to be ready before the call is tried.
const int kReadyPauseMs = 1000;
// The child's descriptor of its own program.
const int kProgramHandle = 3;

DosError NotRegular(const struct stat& st) { return S_ISDIR(st.st_mode) ? kErrAccessDenied : kErrFileNotFound; }

int16_t Refuse(int fd, DosError e) {
  sys::Close(fd);
  return Failed(e);
}

int64_t LocalTime(uint16_t date, uint16_t time) {
  DosFields f = UnpackDosStamp({date, time});
  return LocalToUtc({f.year, f.month, f.day, f.hour, f.minute, f.second});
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

// What was set before goes to `old`, unless null.
void Ignore(int sig, sys::SignalAction* old) {
  sys::SignalAction ignore = {};
  ignore.handler = SIG_IGN;
  sys::SetAction(sig, &ignore, old);
}

// Others' means of writing the record: a write bit for group or others, or
// an access ACL (an ACL with no more than the mode bits is not stored).
bool OthersMayWrite(int fd, const struct stat& st) {
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return true;
  long size = sys::Call(SYS_fgetxattr, fd, sys::Arg("system.posix_acl_access"), 0, 0);
  return size >= 0 || (errno != ENODATA && errno != EOPNOTSUPP);
}

// The file system that holds `dir` (held O_PATH) to the disk. syncfs needs a
// descriptor opened for real: the directory for reading, or, where we may
// only write and search it, an unnamed file made in it.
bool SyncFileSystemOf(int dir) {
  int fd = sys::OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = sys::OpenAt(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  bool synced = (fd < 0 ? sys::Call(SYS_sync) : sys::Syncfs(fd)) == 0;
  sys::Close(fd);
  return synced;
}

// A child starts as a shell would start it: every signal at its default
// action and none blocked (what we ignore, as SIGXFSZ, or catch is ours
// alone), and no descriptor but the standard ones and its program's, moved
// to 3 (a script's interpreter opens it by that descriptor), which it
// returns.
int StartAsAShellWould(int program) {
  sys::SignalAction by_default = {};
  for (int sig = 1; sig <= 64; ++sig) sys::SetAction(sig, &by_default, nullptr);
  sys::SignalSet none = 0;
  sys::MaskSignals(SIG_SETMASK, &none, nullptr);
  // dup3 leaves the copy open across exec.
  if (program != kProgramHandle) sys::Call(SYS_dup3, program, kProgramHandle, 0);
  else sys::Call(SYS_fcntl, kProgramHandle, F_SETFD, 0);
  sys::Once(SYS_close_range, kProgramHandle + 1, ~0u, 0);
  return kProgramHandle;
}

// Like a DOS parent, we wait out the child; a Ctrl+C typed to it must not
// end the installer. The program is run from the descriptor it was found
// by, so nothing put under its name meanwhile runs instead.
bool RunChild(int program, char* const* argv) {
  sys::SignalAction old_int, old_quit;
  Ignore(SIGINT, &old_int);
  Ignore(SIGQUIT, &old_quit);
  pid_t pid = sys::Fork();
  if (pid == 0) {
    sys::Execute(StartAsAShellWould(program), argv, environ);
    _exit(127);
  }
  // Only the end of the child ends the wait (an interrupted wait goes on at
  // once). A wait that the host refuses otherwise is tried again after a
  // pause, for a minute at most: it never spins, nor hangs for ever.
  if (pid > 0) {
    for (int tries = 0; sys::Wait(pid) < 0 && errno != ECHILD && tries < kWaitTries; ++tries)
      sys::Poll(nullptr, 0, kWaitPauseMs);
  }
  sys::SetAction(SIGINT, &old_int, nullptr);
  sys::SetAction(SIGQUIT, &old_quit, nullptr);
  return pid > 0;
}

// A call that would block (a descriptor set O_NONBLOCK) waits until the
// descriptor is ready, rather than being made again at once.
void AwaitReady(int fd, short events) {
  struct pollfd ready = {fd, events, 0};
  sys::Poll(&ready, 1, kReadyPauseMs);
}

}  // namespace

uint8_t HostDos::gather_[kGatherBytes];

ssize_t ReadFully(int fd, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = sys::Read(fd, buffer + done, count - done);
    if (n < 0 && errno == EAGAIN) {
      AwaitReady(fd, POLLIN);
      continue;
    }
    if (n <= 0) return done ? static_cast<ssize_t>(done) : n;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const uint8_t* buffer, size_t count) {
  while (count > 0) {
    ssize_t n = sys::Write(fd, buffer, count);
    if (n < 0 && errno == EAGAIN) {
      AwaitReady(fd, POLLOUT);
      continue;
    }
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void OccupyStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (sys::Call(SYS_fcntl, fd, F_GETFD) < 0) sys::OpenAt(AT_FDCWD, "/dev/null", O_RDWR);
  }
}

void TakeHostDefaults() {
  // Files we create must stay ours to stamp and to delete: the umask may take
  // rights from group and others, never from the owner.
  long mask = sys::Call(SYS_umask, 0);
  sys::Call(SYS_umask, mask & 077);
  // A file-size limit makes a write fall short, and the short file is
  // reported; the signal would end the run with the terminal raw.
  Ignore(SIGXFSZ, nullptr);
  LoadLocalZone();
}

void InstallHostDos(HostDos* dos) { InstallDosServices(dos); }

void HostDos::HandleBits::Set(int fd, bool on) {
  if (fd < 0 || fd >= kHandleLimit) return;
  uint8_t bit = static_cast<uint8_t>(1u << (fd % 8));
  bits[fd / 8] = static_cast<uint8_t>(on ? bits[fd / 8] | bit : bits[fd / 8] & ~bit);
}

int HostDos::Cwd() {
  if (cwd_.get() < 0) {
    cwd_.Reset(HoldDirectory(AT_FDCWD));
    start_.Reset(HoldDirectory(AT_FDCWD));
  }
  return cwd_.get();
}

DosError HostDos::Find(const PStr& dos, HostPlace* place, struct stat* st, bool follow) {
  if (DosError e = Locate(dos, Cwd(), &reported_, place)) return e;
  if (DosError e = Examine(place->dir.get(), place->name, st)) return e;
  if (!follow || !S_ISLNK(st->st_mode)) return kErrNone;
  int done = sys::StatAt(place->dir.get(), place->name, st, 0);
  return done == 0 ? kErrNone : DosErrorOf(errno);
}

// The own file is the running program's file itself, whatever now stands
// under its name.
bool HostDos::IsOwnFile(const PStr& dos) const {
  return own_dos_.len > 0 && Equal(dos, own_dos_);
}

DosError HostDos::ProgramFile(const PStr& program, HostPlace* place) {
  struct stat st;
  if (DosError e = Find(program, place, &st, true)) return e;
  return S_ISREG(st.st_mode) ? kErrNone : kErrFileNotFound;
}

int16_t HostDos::HandleOf(int fd) {
  if (fd < 0) return Failed(DosErrorOf(errno));
  if (fd < kHandleLimit) {
    seek_failed_.Set(fd, false);
    write_failed_.Set(fd, false);
    return static_cast<int16_t>(fd);
  }
  return Refuse(fd, kErrTooManyOpenFiles);
}

// Only a regular file is opened, for reading, checked again on the open
// descriptor in case the name was swapped meanwhile. The install record is
// never read through a link, nor from a file with a second name elsewhere,
// nor from one that another user could have put there.
int16_t HostDos::Open(const PStr& name, OpenMode mode) {
  bool record = mode == kOpenReadNoLink;
  if (!record && IsOwnFile(name)) return HandleOf(sys::OpenAt(AT_FDCWD, "/proc/self/exe", O_RDONLY | kOpenFlags));
  HostPlace place;
  struct stat st;
  if (DosError e = Find(name, &place, &st, !record)) return Failed(e);
  if (!S_ISREG(st.st_mode)) return Failed(NotRegular(st));
  int flags = O_RDONLY | kOpenFlags | (record ? O_NOFOLLOW : 0);
  int fd = sys::OpenAt(place.dir.get(), place.name, flags);
  if (fd < 0) return Failed(DosErrorOf(errno));
  if (sys::StatAt(fd, "", &st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode)) return Refuse(fd, kErrFileNotFound);
  if (record && (st.st_nlink > 1 || !OwnedByUsOrRoot(st) || OthersMayWrite(fd, st)))
    return Refuse(fd, kErrAccessDenied);
  return HandleOf(fd);
}

// What stands under the name (a file, a link, a FIFO, a device) is removed and
// a new regular file made with O_EXCL, so that nothing it pointed at is ever
// opened, truncated or dated.
int16_t HostDos::Create(const PStr& name) { return CreateWith(name, 0666); }

// The umask may take more, never give group or others the right to write.
int16_t HostDos::CreateOwnerWritable(const PStr& name) { return CreateWith(name, 0644); }

int16_t HostDos::CreateWith(const PStr& name, int mode) {
  HostPlace place;
  struct stat st;
  DosError e = Find(name, &place, &st, false);
  if (e && e != kErrFileNotFound) return Failed(e);
  if (!e && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st)))) return Failed(kErrAccessDenied);
  int dir = place.dir.get();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (sys::UnlinkAt(dir, place.name) != 0 && errno != ENOENT)
      return Failed(DosErrorOf(errno));
    int fd = sys::OpenAt(dir, place.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, mode);
    if (fd >= 0) {
      made_dos_ = name;
      made_.dir.Reset(place.dir.Release());
      memcpy(made_.name, place.name, sizeof made_.name);
    }
    if (fd >= 0 || errno != EEXIST) return HandleOf(fd);
  }
  return Failed(kErrAccessDenied);
}

void HostDos::Close(int16_t handle) {
  if (handle < 0) return;
  FlushIfGathered(handle);
  if (handle == reserved_) GiveBackRoom();
  ahead_.Drop(handle);
  sys::Close(handle);
}

// A seek that fails makes the read or write after it fail, so that no
// bytes from the wrong place pass for the right ones.
void HostDos::Seek(int16_t handle, int32_t position) {
  FlushIfGathered(handle);
  ahead_.Drop(handle);
  bool done = sys::Seek(handle, position, SEEK_SET) >= 0;
  seek_failed_.Set(handle, !done);
}

uint16_t HostDos::Read(int16_t handle, uint16_t count, uint8_t* buffer) {
  if (seek_failed_.Has(handle)) return 0;
  FlushIfGathered(handle);
  if (!ahead_.Drop(handle)) seek_failed_.Set(handle, true);
  ssize_t n = seek_failed_.Has(handle) ? 0 : ReadFully(handle, buffer, count);
  return static_cast<uint16_t>(n > 0 ? n : 0);
}

uint16_t HostDos::ReadView(int16_t handle, uint16_t count, uint8_t*, const uint8_t** bytes) {
  if (seek_failed_.Has(handle)) return 0;
  return ahead_.Read(handle, count, bytes);
}

// Bytes are gathered and written in pieces of kGatherBytes, the size that
// cat writes in: at the block size of 16384 the page cache's work for each
// write made the extraction a tenth slower than a plain copy. A refused
// piece fails the file, which Commit and every later write then tell.
uint16_t HostDos::Write(int16_t handle, uint16_t count, const uint8_t* buffer) {
  if (handle < 0 || handle >= kHandleLimit || count == 0) return 0;
  if (seek_failed_.Has(handle) || write_failed_.Has(handle)) return 0;
  if (gather_fd_ != handle) {
    Flush();
    long flags = sys::Call(SYS_fcntl, handle, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return 0;
    gather_fd_ = handle;
  }
  if (gather_len_ + count > kGatherBytes && !Flush()) return 0;
  memcpy(gather_ + gather_len_, buffer, count);
  gather_len_ += count;
  if (gather_len_ == kGatherBytes && !Flush()) return 0;
  return count;
}

bool HostDos::Flush() {
  if (gather_fd_ < 0) return true;
  bool done = gather_len_ == 0 || WriteFully(gather_fd_, gather_, static_cast<size_t>(gather_len_));
  if (!done) write_failed_.Set(gather_fd_, true);
  gather_len_ = 0;
  return done;
}

void HostDos::FlushIfGathered(int fd) {
  if (fd != gather_fd_) return;
  Flush();
  gather_fd_ = -1;
}

// Blocks set aside past the end of the file (the writes then find them
// ready); the length still grows with the data alone, so a file cut short
// never looks whole. Its Close gives back what was not written.
DosError HostDos::Reserve(int16_t handle, int32_t bytes) {
  if (handle < 0) return kErrInvalidHandle;
  if (bytes <= 0) return kErrNone;
  reserved_ = handle;  // even a failed call may have set part aside
  reserved_bytes_ = bytes;
  bool done = sys::Allocate(handle, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0;
  return done ? kErrNone : kErrAccessDenied;
}

// Cutting a file to its own length frees the blocks behind it.
bool HostDos::GiveBackRoom() {
  int fd = reserved_;
  struct stat st;
  reserved_ = -1;
  return sys::StatAt(fd, "", &st, AT_EMPTY_PATH) == 0 && st.st_size < reserved_bytes_ &&
         sys::Truncate(fd, st.st_size) == 0;
}

// The bytes have reached the file (the disk reset puts them on the disk).
DosError HostDos::Commit(int16_t handle) {
  if (handle < 0 || handle >= kHandleLimit || sys::Call(SYS_fcntl, handle, F_GETFD) < 0) return kErrInvalidHandle;
  FlushIfGathered(handle);
  return write_failed_.Has(handle) || seek_failed_.Has(handle) ? kErrAccessDenied : kErrNone;
}

DosError HostDos::SetDateTime(int16_t handle, uint16_t date, uint16_t time) {
  // A negative handle must never reach futimens: -100 would name the
  // current directory.
  if (handle < 0) return kErrInvalidHandle;
  // Bytes written after the date would move it again.
  FlushIfGathered(handle);
  time_t local = LocalTime(date, time);
  struct timespec stamp[2] = {{local, 0}, {local, 0}};
  if (sys::SetTimes(handle, stamp) == 0) return kErrNone;
  return errno == EBADF ? kErrInvalidHandle : kErrAccessDenied;
}

DosError HostDos::FindFirst(const PStr& path, uint8_t attr, FoundFile* found) {
  HostPlace place;
  struct stat st;
  const char* name = place.name;
  DosError e;
  if (IsOwnFile(path)) {
    // The file as opened, as the installer reads it: an emulator (qemu-user)
    // that runs the program gives it as /proc/self/exe to open, while the
    // name itself stands for the emulator.
    Fd own(sys::OpenAt(AT_FDCWD, "/proc/self/exe", O_RDONLY | kOpenFlags));
    e = own.get() >= 0 && sys::StatAt(own.get(), "", &st, AT_EMPTY_PATH) == 0 ? kErrNone : kErrFileNotFound;
    name = own_file_;
    for (const char* p = own_file_; *p; ++p) {
      if (*p == '/') name = p + 1;
    }
  } else {
    e = Find(path, &place, &st, true);
  }
  if (e == kErrFileNotFound || (e == kErrNone && !S_ISREG(st.st_mode))) return kErrNoMoreFiles;
  if (e) return e;
  found->name = FromHost(name);
  found->size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  found->attr = kAttrArchive | (IsReadOnly(st) ? kAttrReadOnly : 0);
  return kErrNone;
}

// The text is for showing; the directory itself is held, so that the path
// reported resolves back to it whatever is renamed meanwhile.
PStr HostDos::CurrentDir() {
  char cwd[kHostPathRoom];
  const char* text = sys::Getcwd(cwd, sizeof cwd) > 0 ? cwd : "/";
  return reported_.Report(text, HoldDirectory(Cwd()));
}

DosError HostDos::MakeDir(const PStr& path) {
  HostPlace place;
  if (DosError e = Locate(path, Cwd(), &reported_, &place)) return e;
  if (sys::MkdirAt(place.dir.get(), place.name, 0777) == 0) return kErrNone;
  return DosErrorOf(errno);
}

// The directory becomes current only when it is one and may be used; it is
// held from then on, so that every later name in it is looked up there.
DosError HostDos::ChangeDir(const PStr& path) {
  HostPlace place;
  if (path.len == 0) return kErrPathNotFound;
  if (DosError e = Locate(path, Cwd(), &reported_, &place)) return e;
  Fd dir(OpenDirectory(place));
  if (dir.get() < 0) return DirectoryError(errno);
  if (sys::Fchdir(dir.get()) != 0) return kErrPathNotFound;
  cwd_.Reset(dir.Release());
  return kErrNone;
}

DosError HostDos::SelectDrive(uint8_t drive) { return drive == 2 ? kErrNone : kErrInvalidDrive; }

// The installer writes in two directories only: the one it started in
// (the record, while no other is current) and the install directory, which
// is current at the end. Each one's file system is synced.
DosError HostDos::DiskReset() {
  if (!Flush()) return kErrAccessDenied;
  bool synced = SyncFileSystemOf(Cwd()) && (start_.get() < 0 || SyncFileSystemOf(start_.get()));
  return synced ? kErrNone : kErrAccessDenied;
}

int32_t HostDos::FreeBytes() {
  struct statfs fs;
  if (sys::Fstatfs(Cwd(), &fs) != 0) return 0;
  return CapFreeBytes(uint64_t{fs.f_bavail} * static_cast<uint64_t>(fs.f_frsize ? fs.f_frsize : fs.f_bsize));
}

// A link is removed itself, never what it points at.
DosError HostDos::Delete(const PStr& path) {
  HostPlace found;
  bool made = made_dos_.len > 0 && Equal(path, made_dos_);
  HostPlace& place = made ? made_ : found;
  struct stat st;
  DosError e = made ? Examine(place.dir.get(), place.name, &st) : Find(path, &place, &st, false);
  if (e) return e;
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kErrAccessDenied;
  if (sys::UnlinkAt(place.dir.get(), place.name) != 0) return DosErrorOf(errno);
  made_dos_.len = 0;
  return kErrNone;
}

DosError HostDos::Rename(const PStr& from, const PStr& to) { return Move(from, to, false); }

// A link under `to` is replaced itself, never what it points at.
DosError HostDos::Replace(const PStr& from, const PStr& to) { return Move(from, to, true); }

// Never over an existing name, even one that appears meanwhile, unless
// `over` a file that is neither read-only nor a directory.
DosError HostDos::Move(const PStr& from, const PStr& to, bool over) {
  HostPlace old_place, new_place;
  struct stat st;
  if (DosError e = Find(from, &old_place, &st, false)) return e;
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) return kErrAccessDenied;
  DosError e = Find(to, &new_place, &st, false);
  if (e != kErrFileNotFound && (e || !over || S_ISDIR(st.st_mode) || IsReadOnly(st))) return e ? e : kErrAccessDenied;
  int from_dir = old_place.dir.get(), to_dir = new_place.dir.get();
  auto rename = [&](unsigned flags) { return sys::RenameAt(from_dir, old_place.name, to_dir, new_place.name, flags); };
  int done = rename(over ? 0 : RENAME_NOREPLACE);
  // A file system without the flag: the name was free a moment ago.
  if (done != 0 && errno == EINVAL) done = rename(0);
  return done == 0 ? kErrNone : DosErrorOf(errno);
}

// A regular file with one name frees its allocated blocks (a sparse file
// less than its size); a link or a second name frees nothing.
int32_t HostDos::FreedByDelete(const PStr& path) {
  HostPlace place;
  struct stat st;
  if (Find(path, &place, &st, false) || !S_ISREG(st.st_mode) || st.st_nlink != 1) return 0;
  int64_t allocated = int64_t{st.st_blocks} * 512;
  return CapFreeBytes(static_cast<uint64_t>(allocated < st.st_size ? allocated : st.st_size));
}

DosError HostDos::ClearName(const PStr& path) {
  HostPlace place;
  struct stat st;
  DosError e = Find(path, &place, &st, false);
  if (e == kErrFileNotFound || (!e && S_ISREG(st.st_mode))) return kErrNone;
  if (e || S_ISDIR(st.st_mode)) return e ? e : kErrAccessDenied;
  return sys::UnlinkAt(place.dir.get(), place.name) == 0 || errno == ENOENT ? kErrNone : DosErrorOf(errno);
}

// Judged on the descriptor that is synced (opening never blocks, and never
// follows a link). Its file system is synced whole, which puts the file's
// entry on the disk too, also in a directory that we may write but not
// read.
DosError HostDos::MakeDurable(const PStr& path, int32_t* size) {
  HostPlace place;
  struct stat st;
  if (DosError e = Find(path, &place, &st, false)) return e;
  Fd file(sys::OpenAt(place.dir.get(), place.name, O_RDONLY | O_NOFOLLOW | kOpenFlags));
  if (file.get() < 0) return DosErrorOf(errno);
  if (sys::StatAt(file.get(), "", &st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      !OwnedByUsOrRoot(st) || sys::Syncfs(file.get()) != 0)
    return kErrAccessDenied;
  *size = CapFreeBytes(static_cast<uint64_t>(st.st_size));
  return kErrNone;
}

PStr HostDos::Get(const char* name) {
  const char* value = getenv(name);
  return FromHost(value ? value : "");
}

bool HostDos::CanStart(const PStr& program) {
  HostPlace place;
  return ProgramFile(program, &place) == kErrNone &&
         sys::AccessAt(place.dir.get(), place.name, X_OK) == 0;
}

DosError HostDos::Execute(const PStr& program, const PStr& tail) {
  HostPlace place;
  if (DosError e = ProgramFile(program, &place)) return e;
  Fd file(sys::OpenAt(place.dir.get(), place.name, O_PATH | O_CLOEXEC));
  if (file.get() < 0) return DosErrorOf(errno);
  char words[255 * 4 + 1];
  char* argv[255 / 2 + 3];
  SplitTail(place.name, tail, words, argv);
  if (os.display) os.display->Suspend();
  bool ran = RunChild(file.get(), argv);
  if (os.display) os.display->Resume();
  return ran ? kErrNone : kErrNotEnoughMemory;  // DOS has no code of its own for a failed fork
}

PStr HostDos::ProgramPath() {
  ssize_t n = sys::ReadLink("/proc/self/exe", own_file_, sizeof own_file_ - 1);
  own_file_[n > 0 ? n : 0] = 0;
  own_dos_ = ToDosPath(own_file_);
  return own_dos_;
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
