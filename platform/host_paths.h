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

// Each name is looked up in its directory: the exact name wins, else the
// first name equal but for ASCII case in byte order, else it stays as given
// (so new files are created as the caller spells them).
// kErrInvalidDrive for a drive other than C:, kErrPathNotFound when too long.
DosError ToHostPath(const PStr& dos, HostPath* out);

// "C:\HOME\ME" of "/home/me"; "C:\" of "/". Characters that code page 437
// lacks become "?".
PStr ToDosPath(const char* host);

// Code page 437 of a UTF-8 text (a host name, a variable), cut at 255.
PStr FromHost(const char* text);

// UTF-8 of code page 437 bytes, NUL-terminated; false when it does not fit.
bool Cp437ToUtf8(const char* text, int count, char* out, int room);

}  // namespace kv
