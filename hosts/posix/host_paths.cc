#include "hosts/posix/host_paths.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "hosts/posix/sys.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace kv {
namespace {

// Directories are held for what lies in them, which needs only search
// rights; reading one is asked for where its names are listed.
const int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A control code in a name would show as a blank while the host took it as
// it stands: what the field shows must be the name that is used.
bool HasControlCode(const PStr& dos) {
  for (int i = 0; i < dos.len; ++i) {
    uint8_t c = static_cast<uint8_t>(dos.s[i]);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool IsDots(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

bool EntryOwnedByUsOrRoot(int dir, const char* name) {
  struct stat st;
  return sys::StatAt(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && OwnedByUsOrRoot(st);
}

void Copy(char* to, const char* from) { memcpy(to, from, strlen(from) + 1); }

// How `dir` spells `want` (both UTF-8), into `out`: folding touches only
// bytes below 80h, so a host name that matches a DOS name holds only what
// code page 437 can spell. Among several spellings, those of the running
// user or root alone take part if there are any: another user's `KV` beside
// our own `kv` never wins.
// kErrTooManyOpenFiles when the folder could not be listed for want of a
// descriptor: a name spelled otherwise would then pass for a missing one.
DosError Spell(int dir, const char* want, char* out) {
  Copy(out, want);
  // A folder we may not read: its names as given.
  Fd listed(sys::OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listed.get() < 0 && OutOfHandles(errno)) return kErrTooManyOpenFiles;
  char any[kHostNameRoom], ours[kHostNameRoom];
  bool met_any = false, met_ours = false;
  alignas(dirent64) char entries[4096];
  long count;
  while (listed.get() >= 0 && (count = sys::DirEntries(listed.get(), entries, sizeof entries)) > 0) {
    for (long at = 0; at < count;) {
      const dirent64* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      if (!SameDosName(e->d_name, want)) continue;
      if (BetterSpelling(e->d_name, want, met_any ? any : nullptr)) {
        Copy(any, e->d_name);
        met_any = true;
      }
      if (EntryOwnedByUsOrRoot(dir, e->d_name) && BetterSpelling(e->d_name, want, met_ours ? ours : nullptr)) {
        Copy(ours, e->d_name);
        met_ours = true;
      }
    }
  }
  if (met_ours || met_any) Copy(out, met_ours ? ours : any);
  return kErrNone;
}

// The directory `name` of `dir`, opened; -1 when it is none or may not be
// used.
int Enter(int dir, const char* name) {
  struct stat st;
  if (!IsDots(name) && Examine(dir, name, &st) != kErrNone) return -1;
  return sys::OpenAt(dir, name, kDirFlags);
}

// Code page 437 of UTF-8; a path gets "\\" for "/" and upper case.
void AppendDos(PStr* out, const char* host, bool as_path) {
  int count = static_cast<int>(strlen(host));
  while (count > 0) {
    uint32_t code_point;
    int n = DecodeUtf8(host, count, &code_point);
    if (n <= 0) {
      n = 1;
      code_point = '?';
    }
    char c = static_cast<char>(UnicodeToCp437(code_point));
    if (!c) c = '?';
    if (as_path) c = c == '/' ? '\\' : UpperAscii(c);
    AppendChar(out, c);
    host += n;
    count -= n;
  }
}

// Where the names of `dos` start, opened: a reported directory, else the
// root or the current directory. `*i` is the length of `dos` used.
int StartDir(const PStr& dos, int cwd, const ReportedPaths* reported, int* i, DosError* err) {
  int start = reported ? reported->Match(dos, i) : -1;
  if (start >= 0) return HoldDirectory(start);
  *i = 0;
  if (dos.len >= 2 && dos.s[1] == ':') {
    if (UpperAscii(dos.s[0]) != 'C') {
      *err = kErrInvalidDrive;
      return -1;
    }
    *i = 2;
  }
  int dir = sys::OpenAt(cwd, *i < dos.len && IsSeparator(dos.s[*i]) ? "/" : ".", kDirFlags);
  // A current directory that could not be held (-1) failed for want of a
  // descriptor: nothing else stops holding a directory we stand in.
  if (dir < 0) *err = DirectoryError(cwd < 0 ? EMFILE : errno);
  return dir;
}

}  // namespace

void Fd::Reset(int fd) {
  if (fd_ >= 0) sys::Close(fd_);
  fd_ = fd;
}

ReportedPaths::~ReportedPaths() {
  for (Entry& e : entries_) {
    if (e.dir >= 0) sys::Close(e.dir);
  }
}

PStr ReportedPaths::Report(const char* host, int dir) {
  PStr dos = ToDosPath(host);
  // The root needs no entry.
  if (strlen(host) <= 1 || dir < 0) {
    if (dir >= 0) sys::Close(dir);
    return dos;
  }
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % kRoom;
  if (e.dir >= 0) sys::Close(e.dir);
  e.dos = dos;
  e.dir = dir;
  return dos;
}

int ReportedPaths::Match(const PStr& dos, int* used) const {
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    int n = e.dos.len;
    if (e.dir < 0 || n == 0 || n > dos.len || (best && n <= best->dos.len)) continue;
    if (memcmp(e.dos.s, dos.s, n) != 0 || (n < dos.len && !IsSeparator(dos.s[n]))) continue;
    best = &e;
  }
  if (best) *used = best->dos.len;
  return best ? best->dir : -1;
}

DosError Locate(const PStr& dos, int cwd, const ReportedPaths* reported, HostPlace* out) {
  out->name[0] = 0;
  if (HasControlCode(dos)) return kErrPathNotFound;
  int i = 0;
  DosError err = kErrPathNotFound;
  out->dir.Reset(StartDir(dos, cwd, reported, &i, &err));
  if (out->dir.get() < 0) return err;
  while (i < dos.len && IsSeparator(dos.s[i])) ++i;
  if (i >= dos.len) {
    Copy(out->name, ".");  // the path names a directory itself
    return kErrNone;
  }
  for (;;) {
    int begin = i;
    while (i < dos.len && !IsSeparator(dos.s[i])) ++i;
    char name[kHostNameRoom];
    if (!Cp437ToUtf8(dos.s + begin, i - begin, name, sizeof name)) return kErrPathNotFound;
    while (i < dos.len && IsSeparator(dos.s[i])) ++i;
    if (i >= dos.len) {
      if (!IsDots(name)) return Spell(out->dir.get(), name, out->name);
      Copy(out->name, name);
      return kErrNone;
    }
    char spelled[kHostNameRoom];
    if (DosError e = Spell(out->dir.get(), name, spelled)) return e;
    out->dir.Reset(Enter(out->dir.get(), spelled));
    if (out->dir.get() < 0) return DirectoryError(errno);
  }
}

DosError Examine(int dir, const char* name, struct stat* st) {
  if (sys::StatAt(dir, name, st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return kErrFileNotFound;
    return errno == ENOTDIR || errno == ENAMETOOLONG ? kErrPathNotFound : kErrAccessDenied;
  }
  struct stat folder;
  if (sys::StatAt(dir, "", &folder, AT_EMPTY_PATH) != 0) return kErrAccessDenied;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
  if (shared && st->st_uid != sys::EffectiveUser() && st->st_uid != folder.st_uid) {
    errno = EACCES;
    return kErrAccessDenied;
  }
  return kErrNone;
}

bool OutOfHandles(int err) { return err == EMFILE || err == ENFILE; }

// Only a directory that is not there is "path not found": a read error
// or any other refusal must never pass for an absent name (a missing
// KV.EXE would make an upgrade a fresh installation).
DosError DirectoryError(int err) {
  if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP) return kErrPathNotFound;
  return OutOfHandles(err) ? kErrTooManyOpenFiles : kErrAccessDenied;
}

bool OwnedByUsOrRoot(const struct stat& st) { return st.st_uid == sys::EffectiveUser() || st.st_uid == 0; }

int HoldDirectory(int dir) { return sys::OpenAt(dir, ".", kDirFlags); }

int OpenDirectory(const HostPlace& place) { return Enter(place.dir.get(), place.name); }

namespace {

const int kLinkLimit = 40;

const char kOthersEntry[] = "another user's entry in a sticky folder that others may write";
const char kOthersLink[] = "another user's link in a folder that others may write";

DosError FailWalk(int err, DosError e) {
  errno = err;
  return e;
}

// Why a directory of a walk could not be opened.
DosError WalkError() {
  if (errno == EMFILE || errno == ENFILE) return kErrTooManyOpenFiles;
  return errno == EACCES ? kErrAccessDenied : kErrPathNotFound;
}

// `rest` becomes what the link `name` of `dir` holds, then `after`, which
// is what followed the link in the path walked.
bool ReadLinkInto(int dir, const char* name, const char* after, char* rest) {
  char target[kHostPathRoom];
  long n = sys::Call(SYS_readlinkat, dir, sys::Arg(name), sys::Arg(target), sizeof target);
  size_t tail = strlen(after);
  if (n <= 0 || static_cast<size_t>(n) + tail >= sizeof target) return false;
  memcpy(target + n, after, tail + 1);
  memcpy(rest, target, static_cast<size_t>(n) + tail + 1);
  return true;
}

}  // namespace

bool MayFollow(int dir, const struct stat& link) {
  if (OwnedByUsOrRoot(link)) return true;
  struct stat folder;
  return sys::StatAt(dir, "", &folder, AT_EMPTY_PATH) == 0 && OwnedByUsOrRoot(folder) &&
         !(folder.st_mode & (S_IWGRP | S_IWOTH));
}

DosError WalkHostPath(int from, const char* path, bool follow_last, HostPlace* out, const char** refusal) {
  const char* unused;
  if (!refusal) refusal = &unused;
  out->name[0] = 0;
  char rest[kHostPathRoom];
  size_t length = strlen(path);
  if (length == 0) return FailWalk(ENOENT, kErrPathNotFound);
  if (length >= sizeof rest) return FailWalk(ENAMETOOLONG, kErrPathNotFound);
  memcpy(rest, path, length + 1);
  const char* at = rest;
  out->dir.Reset(sys::OpenAt(from, *at == '/' ? "/" : ".", kDirFlags));
  for (int links = 0;;) {
    if (out->dir.get() < 0) return WalkError();
    while (*at == '/') ++at;
    if (!*at) {
      Copy(out->name, ".");
      return kErrNone;
    }
    const char* end = at;
    while (*end && *end != '/') ++end;
    const char* next = end;
    while (*next == '/') ++next;
    bool last = !*next;
    char given[kHostNameRoom], name[kHostNameRoom];
    if (end - at >= kHostNameRoom) return FailWalk(ENAMETOOLONG, kErrPathNotFound);
    memcpy(given, at, static_cast<size_t>(end - at));
    given[end - at] = 0;
    if (IsDots(given))
      Copy(name, given);
    else
      Spell(out->dir.get(), given, name);
    struct stat st = {};
    DosError e = IsDots(name) ? kErrNone : Examine(out->dir.get(), name, &st);
    if (e == kErrAccessDenied && st.st_ino != 0) *refusal = kOthersEntry;
    if (last && e == kErrFileNotFound) e = kErrNone;  // a name to be made
    if (e) return e == kErrFileNotFound ? kErrPathNotFound : e;
    if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
      if (!MayFollow(out->dir.get(), st)) {
        *refusal = kOthersLink;
        return FailWalk(EACCES, kErrAccessDenied);
      }
      if (++links > kLinkLimit) return FailWalk(ELOOP, kErrPathNotFound);
      if (!ReadLinkInto(out->dir.get(), name, end, rest)) return FailWalk(ENAMETOOLONG, kErrPathNotFound);
      at = rest;
      if (*at == '/') out->dir.Reset(sys::OpenAt(AT_FDCWD, "/", kDirFlags));
      continue;
    }
    if (last) {
      Copy(out->name, name);
      return kErrNone;
    }
    // Every link on the way is read above: one put here meanwhile is no
    // directory to enter.
    out->dir.Reset(sys::OpenAt(out->dir.get(), name, kDirFlags | O_NOFOLLOW));
    at = next;
  }
}

PStr ToDosPath(const char* host) {
  PStr out = Str("C:");
  AppendDos(&out, host, true);
  return out;
}

PStr FromHost(const char* text) {
  PStr out = Str("");
  AppendDos(&out, text, false);
  return out;
}

bool Cp437ToUtf8(const char* text, int count, char* out, int room) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (n + 4 > room) return false;
    n += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(text[i])), out + n);
  }
  if (n >= room) return false;
  out[n] = 0;
  return true;
}

}  // namespace kv
