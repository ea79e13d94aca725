// The terminal's description, read from the compiled terminfo database by
// the program itself: the entry of TERM, looked for where curses looks, in
// either layout of its folders, and read in either number format (16-bit,
// and the 32-bit numbers of newer compilers), extended capabilities too.
//
// An entry is input: TERMINFO or HOME may lead to a file of another user.
// Every count, offset and string of it is checked against the bytes read;
// what does not fit counts as absent.
//
//   Terminfo entry;
//   if (entry.Load(getenv("TERM"), TerminfoPlaces{getenv("TERMINFO"), ...}))
//     cup = entry.String("cup");
#pragma once
#include <stdint.h>

namespace kv {

// Where entries are looked for, in this order: `terminfo` (TERMINFO),
// `home`/.terminfo (HOME), each folder of `dirs` (TERMINFO_DIRS, colon
// separated, an empty one meaning `fallback`), then each folder of
// `system`. Null or empty fields are skipped.
struct TerminfoPlaces {
  const char* terminfo;
  const char* home;
  const char* dirs;
  const char* system = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
  const char* fallback = "/usr/share/terminfo";
};

class Terminfo {
 public:
  // The most of a file that is read, as curses reads it, and the longest
  // name a folder can hold.
  enum { kMostBytes = 32768, kMostName = 255 };

  // Finds and reads the entry of `term`, in the first-letter (x/xterm) or
  // the hexadecimal (78/xterm) layout of each place. False when there is
  // no valid entry, for a name that could leave the folder (a `/`, a
  // leading `.`), and for an entry of a generic type (`gn`), which curses
  // does not take either.
  bool Load(const char* term, const TerminfoPlaces& places);
  // Takes a compiled entry from memory (the first kMostBytes of it); false
  // when it is none.
  bool Parse(const uint8_t* bytes, long size);

  // The capabilities by their terminfo names: the standard ones the host
  // uses, and any extended one of the entry. Absent and cancelled ones are
  // false, -1 and null.
  bool Flag(const char* name) const;
  int Number(const char* name) const;
  const char* String(const char* name) const;

 private:
  // One kind of capability: `count` values from `values`, each `width`
  // bytes; for a string its offset into the table at `table` of `size`
  // bytes; for an extended one its name's offset at `names`, into the
  // names that follow the values in the extended table.
  struct Section {
    int values, count, width, table, size, names;
  };
  // Lays out the three kinds from `at`, their counts from `header`; where
  // they end.
  int Lay(Section* kinds, int at, int header, int width);
  // The value of `name` of `kind` as the entry holds it (a string's
  // offset); negative when it is absent or cancelled. `*in` is its section.
  int Get(int kind, const char* name, const Section** in) const;
  // The NUL-terminated string at `offset` of a table; null when there is
  // none within it.
  const char* TableString(int offset, int table, int size) const;
  bool ReadFolder(int at, const char* folder, int length, const char* term);
  // Each folder of `list`, folders parted by `separator` (none with 0),
  // an empty one meaning `fallback`, until one holds the entry.
  bool ReadList(int at, const char* list, char separator, const char* fallback, const char* term);
  int Uint16(int at) const { return data_[at] | data_[at + 1] << 8; }

  Section kinds_[6] = {};  // booleans, numbers, strings; then the extended ones
  int names_table_ = 0, names_size_ = 0;
  uint8_t data_[kMostBytes + 1];
};

}  // namespace kv
