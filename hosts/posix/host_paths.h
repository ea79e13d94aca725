// DOS names on the host: one drive C: whose root is "/", names matched
// without regard to ASCII case, code page 437 bytes as UTF-8. A path is
// walked one directory at a time through descriptors, never rebuilt as text:
// renaming or swapping a folder around us can move no operation elsewhere.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

struct stat;

namespace kv {

enum { kHostPathRoom = 4096, kHostNameRoom = 255 * 3 + 1 };

// A descriptor that is closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd);
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The directory that holds the last name of a DOS path, held open, and that
// name as the directory spells it ("." when the path names the directory
// itself, as "C:\" does).
struct HostPlace {
  Fd dir;
  char name[kHostNameRoom];
};

// The DOS paths that the host itself reported (the current directory), each
// with its directory held open. Such a path resolves back to where it came
// from, even where a sibling differs from it only in case or its name has
// characters that code page 437 lacks, and even after it was renamed.
class ReportedPaths {
 public:
  ~ReportedPaths();
  // The DOS form of `host`, remembered with `dir`, which it takes; the
  // oldest of four is forgotten.
  PStr Report(const char* host, int dir);
  // The directory of the entry whose DOS path is the longest leading part of
  // `dos`, ending at a separator or at the end; sets `*used` to its length.
  // -1 if none.
  int Match(const PStr& dos, int* used) const;

 private:
  enum { kRoom = 4 };
  struct Entry {
    PStr dos;
    int dir = -1;
  };
  Entry entries_[kRoom] = {};
  int next_ = 0;
};

// Walks `dos` from the root, a reported directory or `cwd` (a directory
// descriptor): each name is looked up in its directory, where the exact name
// wins, else the first name equal but for ASCII case in byte order, else it
// stays as given (so new files are created as the caller spells them); where
// several match, those of the running user or root alone take part if there
// are any. Links among the directories are followed.
// kErrInvalidDrive for a drive other than C:, kErrPathNotFound for a name
// with a control code, one too long, or a directory that is missing.
DosError Locate(const PStr& dos, int cwd, const ReportedPaths* reported, HostPlace* out);

// What stands under `name` in `dir`, not followed, and whether it may be
// used: in a folder that others may write and that has the sticky bit, an
// entry owned by neither us nor the folder's owner is access denied, as the
// kernel's protected_regular rule has it. kErrFileNotFound when nothing is
// there.
DosError Examine(int dir, const char* name, struct stat* st);

// Whether the link that `link` describes (not followed), standing in `dir`,
// may be followed: it is ours or root's, or no other user may write the
// folder it stands in. Another user's link elsewhere could lead us to a
// file that only we may write.
bool MayFollow(int dir, const struct stat& link);

// Walks the host path `path` (UTF-8, "/" between names) from `from`, a
// directory descriptor or AT_FDCWD, by the rules of Locate and Examine.
// Links are read and walked by hand from the directory that holds them,
// each only where MayFollow allows, the last name's only with
// `follow_last`; 40 at most. `out` gets the directory of the last name,
// held, and that name as the directory spells it ("." when the path names
// a directory itself); the name itself need not exist. Where a rule (not
// the system) refused, `*refusal` tells which, for a message.
DosError WalkHostPath(int from, const char* path, bool follow_last, HostPlace* out, const char** refusal);

// The directory that `place` names, opened (O_PATH); -1 when it is none or
// may not be used.
int OpenDirectory(const HostPlace& place);

// A descriptor of its own (O_PATH) for the directory `dir` names, or for
// the current directory with AT_FDCWD; -1 on failure.
int HoldDirectory(int dir);

// Whether a call failed for want of a descriptor (EMFILE, ENFILE): DOS's
// too many open files (4), never a missing or a forbidden name.
bool OutOfHandles(int err);

// Why a directory could not be opened, as DOS tells it: access denied (5),
// too many open files (4), else path not found (3).
DosError DirectoryError(int err);

// Whether the running user or root owns what `st` describes: another
// user's entries are passed over where ours are to be had.
bool OwnedByUsOrRoot(const struct stat& st);

// "C:\HOME\ME" of "/home/me"; "C:\" of "/". Characters that code page 437
// lacks become "?".
PStr ToDosPath(const char* host);

// Code page 437 of a UTF-8 text (a host name, a variable), cut at 255.
PStr FromHost(const char* text);

// UTF-8 of code page 437 bytes, NUL-terminated; false when it does not fit.
bool Cp437ToUtf8(const char* text, int count, char* out, int room);

}  // namespace kv
