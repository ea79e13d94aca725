// How DOS compares names: ASCII letters without regard to case, every other
// byte as it stands. A name is found by its exact spelling first, else by the
// first spelling equal but for case in byte order.
#pragma once
#include <string.h>

namespace kv {

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// Both NUL-terminated.
inline bool SameDosName(const char* a, const char* b) {
  for (; *a && UpperAscii(*a) == UpperAscii(*b); ++a, ++b) {}
  return *a == 0 && *b == 0;
}

// Whether `candidate`, met while searching a directory for `want`, spells it
// better than `best` (null while none was met). The exact spelling is best
// and ends the search.
inline bool BetterSpelling(const char* candidate, const char* want, const char* best) {
  if (!SameDosName(candidate, want)) return false;
  if (strcmp(candidate, want) == 0) return true;
  return !best || (strcmp(best, want) != 0 && strcmp(candidate, best) < 0);
}

}  // namespace kv
