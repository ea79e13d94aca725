// DOS names on the host: one drive C: whose root is "/", names matched
// without regard to ASCII case, code page 437 bytes as UTF-8.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace kv {

enum { kHostPathRoom = 4096 };

struct HostPath {
  char text[kHostPathRoom];  // absolute, NUL-terminated
  bool dir_found;            // the directory of the last name exists
};

// The DOS paths that the host itself reported (the current directory, the
// program's own path), each with the host path it came from. Such a path
// resolves back to where it came from, even where a sibling differs from it
// only in case or its name has characters that code page 437 lacks.
class ReportedPaths {
 public:
  // The DOS form of `host`, remembered; the oldest of four is forgotten.
  PStr Report(const char* host);
  // The entry whose DOS path is the longest leading part of `dos`, ending
  // at a separator or at the end; sets `*used` to its length. Null if none.
  const char* Match(const PStr& dos, int* used) const;

 private:
  enum { kRoom = 4 };
  struct Entry {
    PStr dos;
    char host[kHostPathRoom];
  };
  Entry entries_[kRoom] = {};
  int next_ = 0;
};

// Each name is looked up in its directory: the exact name wins, else the
// first name equal but for ASCII case in byte order, else it stays as given
// (so new files are created as the caller spells them). A path that begins
// with a reported one starts from that one's host path.
// kErrInvalidDrive for a drive other than C:, kErrPathNotFound when too long.
DosError ToHostPath(const PStr& dos, HostPath* out, const ReportedPaths* reported = nullptr);

// "C:\HOME\ME" of "/home/me"; "C:\" of "/". Characters that code page 437
// lacks become "?".
PStr ToDosPath(const char* host);

// Code page 437 of a UTF-8 text (a host name, a variable), cut at 255.
PStr FromHost(const char* text);

// UTF-8 of code page 437 bytes, NUL-terminated; false when it does not fit.
bool Cp437ToUtf8(const char* text, int count, char* out, int room);

}  // namespace kv
