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
enum { kAbsent = 0xFFFF, kCancelled = 0xFFFE };

// The standard capabilities the host asks for, each after its index in the
// compiled order of its kind (octal, one byte). The function keys kf0 to
// kf63 are worked out instead.
const char kBooleans[] = "\001am\0\004xenl\0\006gn\0\007hc\0";
const char kNumbers[] = "\015colors\0";
const char kStrings[] =
    "\012cup\0\131smkx\0\130rmkx\0\005clear\0\233enacs\0\047sgr0\0\015civis\0\031smacs\0\046rmacs\0"
    "\222acsc\0\020cnorm\0\064ich1\0\154ich\0\037smir\0\052rmir\0\224kcbt\0\114khome\0\244kend\0"
    "\115kich1\0\073kdch1\0\122kpp\0\121knp\0\127kcuu1\0\075kcud1\0\117kcub1\0\123kcuf1\0\213ka1\0"
    "\214ka3\0\216kc1\0\217kc3\0\067kbs\0";
const char* const kStandard[] = {kBooleans, kNumbers, kStrings};
const int kStandardSize[] = {sizeof kBooleans - 1, sizeof kNumbers - 1, sizeof kStrings - 1};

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
  for (const char* p = kStandard[kind]; p < kStandard[kind] + kStandardSize[kind]; p += strlen(p) + 1)
    if (!strcmp(p + 1, name)) return static_cast<uint8_t>(*p);
  return -1;
}

// A name that is a file in the folder, no more: no way up or across.
bool PlainName(const char* term) {
  if (!term || !*term || *term == '.') return false;
  size_t length = strlen(term);
  return length <= Terminfo::kMostName && IndexOf(term, '/') < 0;
}

// Where an entry of `term` stands in a folder: "x/xterm", then "78/xterm".
void LeafPath(const char* term, bool hex, char* out) {
  const char kHex[] = "0123456789abcdef";
  uint8_t first = static_cast<uint8_t>(term[0]);
  if (hex) {
    *out++ = kHex[first >> 4];
    *out++ = kHex[first & 15];
  } else {
    *out++ = static_cast<char>(first);
  }
  *out++ = '/';
  memcpy(out, term, strlen(term) + 1);
}

// A regular file only, and no wait on a FIFO or a device: the name may be
// another user's.
int OpenEntry(int dir, const char* path) {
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

bool Terminfo::Parse(const uint8_t* bytes, long size) {
  size_ = 0;
  for (Section& s : ext_) s = {};
  for (Section& s : std_) s = {};
  if (size > kMostBytes) size = kMostBytes;
  if (bytes != data_) memcpy(data_, bytes, size > 0 ? size : 0);
  data_[size > 0 ? size : 0] = 0;
  if (size < kHeaderBytes) return false;
  size_ = static_cast<int>(size);
  int magic = Uint16(0);
  int width = magic == kMagic32 ? 4 : 2;
  // At most 5 x 65535 x 4 bytes from the header: no overflow in an int.
  int at = kHeaderBytes + Uint16(2);
  int counts[3] = {Uint16(4), Uint16(6), Uint16(8)};
  int widths[3] = {1, width, 2};
  for (int kind = 0; kind < 3; ++kind) {
    at += kind == 1 ? at & 1 : 0;  // numbers start at an even offset
    std_[kind] = {at, counts[kind], widths[kind], 0};
    at += counts[kind] * widths[kind];
  }
  table_ = at;
  table_size_ = Uint16(10);
  at += table_size_;
  if ((magic != kMagic16 && magic != kMagic32) || at > size_) {
    size_ = 0;
    for (Section& s : std_) s = {};
    return false;
  }
  // The extended part, when there is one and all of it is there.
  at += at & 1;
  if (at + kExtHeaderBytes > size_) return true;
  int ext_counts[3] = {Uint16(at), Uint16(at + 2), Uint16(at + 4)};
  int ext_table_size = Uint16(at + 8);
  at += kExtHeaderBytes;
  Section ext[3];
  for (int kind = 0; kind < 3; ++kind) {
    at += kind == 1 ? at & 1 : 0;
    ext[kind] = {at, ext_counts[kind], widths[kind], 0};
    at += ext_counts[kind] * widths[kind];
  }
  int names = at;
  at += (ext_counts[0] + ext_counts[1] + ext_counts[2]) * 2;
  if (at + ext_table_size > size_) return true;
  // The names follow the values in the table: after as many bytes as the
  // valid values take.
  ext_table_ = at;
  ext_table_size_ = ext_table_size;
  ext_names_ = 0;
  for (int i = 0; i < ext[2].count; ++i) {
    const char* value = TableString(ext[2].values + 2 * i, ext_table_, ext_table_size_);
    if (value) ext_names_ += static_cast<int>(strlen(value)) + 1;
  }
  for (int kind = 0; kind < 3; ++kind) {
    ext_[kind] = ext[kind];
    ext_[kind].names = names;
    names += ext[kind].count * 2;
  }
  return true;
}

const char* Terminfo::TableString(int offset_at, int table, int size) const {
  int offset = Uint16(offset_at);
  if (offset >= size) return nullptr;  // absent and cancelled among them
  const char* text = reinterpret_cast<const char*>(data_ + table + offset);
  for (int i = 0; i < size - offset; ++i)
    if (!text[i]) return text;
  return nullptr;
}

// A number as curses keeps it: -1 absent, -2 cancelled.
int Terminfo::Value(const Section& s, int index) const {
  int at = s.values + index * s.width;
  if (s.width == 1) return static_cast<int8_t>(data_[at]);
  if (s.width == 2) {
    int value = Uint16(at);
    return value == kAbsent ? -1 : value == kCancelled ? -2 : value;
  }
  return static_cast<int32_t>(Uint16(at) | static_cast<uint32_t>(Uint16(at + 2)) << 16);
}

int Terminfo::Find(const Section& s, const char* name) const {
  for (int i = 0; i < s.count; ++i) {
    const char* own = TableString(s.names + 2 * i, ext_table_ + ext_names_, ext_table_size_ - ext_names_);
    if (own && !strcmp(own, name)) return i;
  }
  return -1;
}

bool Terminfo::Flag(const char* name) const {
  int i = StandardIndex(0, name);
  if (i >= 0) return i < std_[0].count && Value(std_[0], i) > 0;
  i = Find(ext_[0], name);
  return i >= 0 && Value(ext_[0], i) > 0;
}

int Terminfo::Number(const char* name) const {
  int i = StandardIndex(1, name);
  const Section& s = i >= 0 ? std_[1] : ext_[1];
  if (i < 0) i = Find(s, name);
  if (i < 0 || i >= s.count) return -1;
  int value = Value(s, i);
  return value < 0 ? -1 : value;
}

const char* Terminfo::String(const char* name) const {
  int i = StandardIndex(2, name);
  if (i >= 0) return i < std_[2].count ? TableString(std_[2].values + 2 * i, table_, table_size_) : nullptr;
  i = Find(ext_[2], name);
  return i >= 0 ? TableString(ext_[2].values + 2 * i, ext_table_, ext_table_size_) : nullptr;
}

bool Terminfo::ReadFrom(int dir, const char* term) {
  char path[3 + kMostName + 1];
  for (int hex = 0; hex < 2; ++hex) {
    LeafPath(term, hex, path);
    Fd fd(OpenEntry(dir, path));
    if (fd.get() < 0) continue;
    long got = 0, n;
    while (got < kMostBytes && (n = sys::Read(fd.get(), data_ + got, kMostBytes - got)) > 0) got += n;
    if (Parse(data_, got)) return true;
  }
  return false;
}

bool Terminfo::Load(const char* term, const TerminfoPlaces& places) {
  Parse(data_, 0);
  if (!PlainName(term)) return false;
  // One folder by its path, opened from `at`.
  auto in = [&](int at, const char* folder, size_t length) {
    char path[kHostPathRoom];
    if (length == 0 || length >= sizeof path) return false;
    memcpy(path, folder, length);
    path[length] = 0;
    Fd dir(sys::OpenAt(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ReadFrom(dir.get(), term);
  };
  auto one = [&](const char* folder) { return folder && in(AT_FDCWD, folder, strlen(folder)); };
  // Each folder of a colon-separated list; an empty one is `fallback`.
  auto each = [&](const char* list, const char* fallback) {
    for (const char* p = list; p && *p;) {
      int colon = IndexOf(p, ':');
      size_t length = colon >= 0 ? colon : strlen(p);
      if (length ? in(AT_FDCWD, p, length) : one(fallback)) return true;
      p += length;
      if (*p) ++p;
    }
    return false;
  };
  bool found = one(places.terminfo);
  if (!found && places.home && *places.home) {
    Fd home(sys::OpenAt(AT_FDCWD, places.home, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    found = home.get() >= 0 && in(home.get(), ".terminfo", 9);
  }
  found = found || each(places.dirs, places.fallback) || each(places.system, nullptr);
  if (found && Flag("gn")) Parse(data_, 0);
  return size_ > 0;
}

}  // namespace kv
