#include "hosts/posix/terminfo.h"

#include <string.h>
#include <sys/stat.h>

#include "hosts/posix/host_paths.h"
#include "hosts/posix/sys.h"
#include "platform/pstr.h"

namespace kv {

namespace {

// The header's magic numbers: numbers of 16 bits, or of 32.
enum { kMagic16 = 0432, kMagic32 = 01036, kHeaderBytes = 12, kExtHeaderBytes = 10 };
enum { kCancelled = 0xFFFE };

// The standard capabilities the host asks for, each after its index in the
// compiled order of its kind (octal, one byte): the booleans, the numbers,
// the strings, each kind closed by an empty name. The function keys kf0 to
// kf63 are worked out instead.
const char kStandard[] =
    "\001am\0\004xenl\0\006gn\0\007hc\0\0\0"
    "\015colors\0\0\0"
    "\012cup\0\131smkx\0\130rmkx\0\005clear\0\233enacs\0\047sgr0\0\015civis\0\031smacs\0\046rmacs\0"
    "\222acsc\0\020cnorm\0\064ich1\0\154ich\0\037smir\0\052rmir\0\224kcbt\0\114khome\0\244kend\0"
    "\115kich1\0\073kdch1\0\122kpp\0\121knp\0\127kcuu1\0\075kcud1\0\117kcub1\0\123kcuf1\0\213ka1\0"
    "\214ka3\0\216kc1\0\217kc3\0\067kbs\0\0";

// kf0, kf1, kf10, kf2 to kf9 stand together; kf11 to kf63 come later.
enum { kKf0 = 65, kKf11 = 216, kMostKf = 63 };

int FunctionKeyIndex(const char* name) {
  if (name[0] != 'k' || name[1] != 'f' || name[2] < '0' || name[2] > '9') return -1;
  int n = name[2] - '0';
  if (name[3]) {
    if (n == 0 || name[3] < '0' || name[3] > '9' || name[4]) return -1;
    n = n * 10 + name[3] - '0';
  }
  if (n > kMostKf) return -1;
  if (n == 10) return kKf0 + 2;
  return n < 10 ? kKf0 + n + (n > 1) : kKf11 + n - 11;
}

int StandardIndex(int kind, const char* name) {
  if (kind == 2) {
    int key = FunctionKeyIndex(name);
    if (key >= 0) return key;
  }
  // Entries of the kinds before are passed over; an empty name ends one.
  for (const char* p = kStandard;; p += strlen(p + 1) + 2) {
    if (!p[1]) {
      if (kind-- == 0) return -1;
    } else if (kind == 0 && !strcmp(p + 1, name)) {
      return static_cast<uint8_t>(*p);
    }
  }
}

// A name that is a file in the folder, no more: no way up or across.
bool PlainName(const char* term) {
  if (!term || !*term || *term == '.') return false;
  size_t length = strlen(term);
  return length <= Terminfo::kMostName && IndexOf(term, '/') < 0;
}

// A regular file only, and no wait on a FIFO or a device: the name may be
// another user's.
[[gnu::noinline]] int OpenEntry(int dir, const char* path) {
  struct stat st;
  if (sys::StatAt(dir, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return -1;
  int fd = sys::OpenAt(dir, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0 && (sys::StatAt(fd, "", &st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode))) {
    sys::Close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int Terminfo::Lay(Section* kinds, int at, int header, int width) {
  for (int kind = 0; kind < 3; ++kind) {
    at += kind == 1 ? at & 1 : 0;  // numbers start at an even offset
    int each = kind == 0 ? 1 : kind == 1 ? width : 2;
    kinds[kind] = {at, Uint16(header + 2 * kind), each, 0, 0, 0};
    at += kinds[kind].count * each;
  }
  return at;
}

bool Terminfo::Parse(const uint8_t* bytes, long size) {
  for (Section& s : kinds_) s = {};
  if (size > kMostBytes) size = kMostBytes;
  if (size < 0) size = 0;
  if (bytes != data_) memcpy(data_, bytes, size);
  // Zeros after the bytes: a header cut short reads as counts of 0.
  for (long i = size; i < kHeaderBytes; ++i) data_[i] = 0;
  int magic = Uint16(0);
  // At most 12 x 65535 x 4 bytes from the headers: no overflow in an int.
  int at = Lay(kinds_, kHeaderBytes + Uint16(2), 4, magic == kMagic32 ? 4 : 2);
  int table_size = Uint16(10);
  if ((magic != kMagic16 && magic != kMagic32) || at + table_size > size) {
    for (Section& s : kinds_) s = {};
    return false;
  }
  kinds_[2].table = at;
  kinds_[2].size = table_size;
  // The extended part, when there is one and all of it is there.
  at += table_size + (table_size & 1);
  int header = at;
  if (header + kExtHeaderBytes > size) return true;
  Section ext[3];
  at = Lay(ext, header + kExtHeaderBytes, header, magic == kMagic32 ? 4 : 2);
  int names = at;
  at += (ext[0].count + ext[1].count + ext[2].count) * 2;
  int ext_size = Uint16(header + 8);
  if (at + ext_size > size) return true;
  // The names follow the values: after as many bytes as the valid values
  // take.
  int values_size = 0;
  for (int i = 0; i < ext[2].count; ++i) {
    const char* value = TableString(Uint16(ext[2].values + 2 * i), at, ext_size);
    if (value) values_size += static_cast<int>(strlen(value)) + 1;
  }
  ext[2].table = at;
  ext[2].size = ext_size;
  names_table_ = at + values_size;
  names_size_ = ext_size - values_size;
  for (int kind = 0; kind < 3; ++kind) {
    ext[kind].names = names;
    names += ext[kind].count * 2;
    kinds_[3 + kind] = ext[kind];
  }
  return true;
}

const char* Terminfo::TableString(int offset, int table, int size) const {
  // Absent and cancelled ones (-1, -2) are negative.
  if (offset < 0 || offset >= size) return nullptr;
  const char* text = reinterpret_cast<const char*>(data_ + table + offset);
  for (int i = 0; i < size - offset; ++i)
    if (!text[i]) return text;
  return nullptr;
}

int Terminfo::Get(int kind, const char* name, const Section** in) const {
  int i = StandardIndex(kind, name);
  const Section* s = &kinds_[kind + (i < 0) * 3];
  *in = s;
  for (int e = 0; i < 0 && e < s->count; ++e) {
    const char* own = TableString(Uint16(s->names + 2 * e), names_table_, names_size_);
    if (own && !strcmp(own, name)) i = e;
  }
  if (i < 0 || i >= s->count) return -1;
  int at = s->values + i * s->width;
  if (s->width == 1) return static_cast<int8_t>(data_[at]);
  int value = Uint16(at);
  if (s->width == 4) return static_cast<int32_t>(value | static_cast<uint32_t>(Uint16(at + 2)) << 16);
  return value >= kCancelled ? value - 0x10000 : value;  // -2 cancelled, -1 absent
}

bool Terminfo::Flag(const char* name) const {
  const Section* s;
  return Get(0, name, &s) > 0;
}

int Terminfo::Number(const char* name) const {
  const Section* s;
  int value = Get(1, name, &s);
  return value < 0 ? -1 : value;
}

const char* Terminfo::String(const char* name) const {
  const Section* s;
  int offset = Get(2, name, &s);
  return TableString(offset, s->table, s->size);
}

// The folder of the first `length` bytes of `folder`, opened from `at`.
bool Terminfo::ReadFolder(int at, const char* folder, int length, const char* term) {
  char path[kHostPathRoom];
  if (!folder || length <= 0 || length >= int(sizeof path)) return false;
  memcpy(path, folder, length);
  path[length] = 0;
  Fd dir(sys::OpenAt(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  // Where an entry of `term` stands: "x/xterm" from path + 1, then
  // "78/xterm" from path; the '/' stands at the same place in both.
  const char kHex[] = "0123456789abcdef";
  uint8_t first = static_cast<uint8_t>(term[0]);
  path[2] = '/';
  memcpy(path + 3, term, strlen(term) + 1);
  for (int hex = 0; hex < 2; ++hex) {
    path[0] = kHex[first >> 4];
    path[1] = hex ? kHex[first & 15] : char(first);
    Fd fd(OpenEntry(dir.get(), path + !hex));
    if (fd.get() < 0) continue;
    long got = 0, n;
    while (got < kMostBytes && (n = sys::Read(fd.get(), data_ + got, kMostBytes - got)) > 0) got += n;
    if (Parse(data_, got)) return true;
  }
  return false;
}

bool Terminfo::ReadList(int at, const char* list, char separator, const char* fallback, const char* term) {
  for (const char* p = list; p && *p; ++p) {
    int length = 0;
    while (p[length] && p[length] != separator) ++length;
    if (length ? ReadFolder(at, p, length, term) : ReadList(AT_FDCWD, fallback, 0, nullptr, term)) return true;
    p += length;
    if (!*p) break;
  }
  return false;
}

bool Terminfo::Load(const char* term, const TerminfoPlaces& places) {
  Parse(data_, 0);
  if (!PlainName(term)) return false;
  bool found = ReadList(AT_FDCWD, places.terminfo, 0, nullptr, term);
  if (!found && places.home && *places.home) {
    Fd home(sys::OpenAt(AT_FDCWD, places.home, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    found = home.get() >= 0 && ReadFolder(home.get(), ".terminfo", 9, term);
  }
  // Each folder of TERMINFO_DIRS, an empty one meaning the fallback, then
  // each of the system's.
  found = found || ReadList(AT_FDCWD, places.dirs, ':', places.fallback, term) ||
          ReadList(AT_FDCWD, places.system, ':', nullptr, term);
  if (found && !Flag("gn")) return true;
  Parse(data_, 0);
  return false;
}

}  // namespace kv
