#include "hosts/posix/terminfo_params.h"

#include "platform/pstr.h"

namespace kv {

bool TakesNumbers(const char* cap, int count) {
  int open = 0;  // %? conditionals not yet closed by %;
  for (const char* p = cap; *p; ++p) {
    if (*p != '%') continue;
    char c = *++p;
    if (c == 'p') {
      if (*++p < '1' || *p > '0' + count) return false;
    } else if (c == 'P' || c == 'g') {
      if (unsigned((*++p | 0x20) - 'a') > 'z' - 'a') return false;
    } else if (c == '\'') {
      if (!*++p || *++p != '\'') return false;
    } else if (c == '{') {
      while (*++p >= '0' && *p <= '9') {
      }
      if (*p != '}') return false;
    } else {
      // An operation, or a conversion with flags (- and + only after a
      // colon: otherwise they are operations), width and precision; of the
      // conversions, s prints a string.
      const char* flags = c == ':' ? "-+# .0123456789" : "# .0123456789";
      if (c == ':') c = *++p;
      while (c && IndexOf(flags, c) >= 0) c = *++p;
      if (c == '?') ++open;
      if (c == ';' && --open < 0) return false;
      if (!c || IndexOf("%cdoxX+-*/m&|^=><AO!~i?te;", c) < 0) return false;
    }
  }
  return open == 0;
}

}  // namespace kv
