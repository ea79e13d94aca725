#include "hosts/posix/host_paths.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace kv {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// How the directory spells `want`, else `want` itself. Both UTF-8: folding
// touches only bytes below 80h, so a host name that matches a DOS name holds
// only what code page 437 can spell.
const char* Spelling(const char* dir, const char* want, char* best, bool* dir_found) {
  DIR* d = opendir(dir);
  *dir_found = d != nullptr || errno == EACCES;
  if (!d) return want;
  bool met = false;
  while (dirent* e = readdir(d)) {
    if (!BetterSpelling(e->d_name, want, met ? best : nullptr)) continue;
    memcpy(best, e->d_name, strlen(e->d_name) + 1);
    met = true;
    if (strcmp(best, want) == 0) break;
  }
  closedir(d);
  return met ? best : want;
}

// One DOS name onto the host path of `*len` bytes ("" for the root).
bool AddName(HostPath* out, int* len, const char* name, int count) {
  if (count == 0 || (count == 1 && name[0] == '.')) return true;
  if (count == 2 && name[0] == '.' && name[1] == '.') {
    while (*len > 0 && out->text[--*len] != '/') {}
    return true;
  }
  char want[255 * 3 + 1];
  if (!Cp437ToUtf8(name, count, want, sizeof want)) return false;
  char best[sizeof(dirent::d_name)];
  out->text[*len] = 0;
  const char* spelled = Spelling(*len ? out->text : "/", want, best, &out->dir_found);
  int n = static_cast<int>(strlen(spelled));
  if (*len + 1 + n >= kHostPathRoom) return false;
  out->text[(*len)++] = '/';
  memcpy(out->text + *len, spelled, n);
  *len += n;
  return true;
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

// Where the names of `dos` start: the host path of a reported leading part,
// else the root or the current directory. `*i` and `*len` are the lengths
// used of `dos` and of `out`.
DosError StartPath(const PStr& dos, HostPath* out, const ReportedPaths* reported, int* i, int* len) {
  const char* start = reported ? reported->Match(dos, i) : nullptr;
  if (!start) {
    *i = 0;
    if (dos.len >= 2 && dos.s[1] == ':') {
      if (UpperAscii(dos.s[0]) != 'C') return kErrInvalidDrive;
      *i = 2;
    }
    if (*i < dos.len && IsSeparator(dos.s[*i])) start = "";
  }
  if (!start && !getcwd(out->text, kHostPathRoom)) return kErrPathNotFound;
  if (start) memcpy(out->text, start, strlen(start) + 1);
  *len = static_cast<int>(strlen(out->text));
  if (*len == 1) *len = 0;
  return kErrNone;
}

}  // namespace

PStr ReportedPaths::Report(const char* host) {
  PStr dos = ToDosPath(host);
  size_t n = strlen(host);
  // The root needs no entry, and a path too long to remember resolves by name.
  if (n <= 1 || n >= kHostPathRoom) return dos;
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % kRoom;
  e.dos = dos;
  memcpy(e.host, host, n + 1);
  return dos;
}

const char* ReportedPaths::Match(const PStr& dos, int* used) const {
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    int n = e.dos.len;
    if (n == 0 || n > dos.len || (best && n <= best->dos.len)) continue;
    if (memcmp(e.dos.s, dos.s, n) != 0 || (n < dos.len && !IsSeparator(dos.s[n]))) continue;
    best = &e;
  }
  if (best) *used = best->dos.len;
  return best ? best->host : nullptr;
}

DosError ToHostPath(const PStr& dos, HostPath* out, const ReportedPaths* reported) {
  int i, len;
  out->dir_found = true;
  if (DosError e = StartPath(dos, out, reported, &i, &len)) return e;
  while (i < dos.len) {
    while (i < dos.len && IsSeparator(dos.s[i])) ++i;
    int start = i;
    while (i < dos.len && !IsSeparator(dos.s[i])) ++i;
    if (!AddName(out, &len, dos.s + start, i - start)) return kErrPathNotFound;
  }
  if (len == 0) out->text[len++] = '/';
  out->text[len] = 0;
  return kErrNone;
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
    n += EncodeUtf8(kCp437ToUnicode[static_cast<uint8_t>(text[i])], out + n);
  }
  if (n >= room) return false;
  out[n] = 0;
  return true;
}

}  // namespace kv
