#include "hosts/posix/host_locale.h"

#include <stdlib.h>

namespace kv {

bool NamesUtf8(const char* locale) {
  while (*locale && *locale != '.') ++locale;
  if (!*locale) return false;
  // The codeset stands between the dot and a modifier (`@euro`); as the C
  // library compares codesets, only letters (in any case) and digits count.
  const char* want = "utf8";
  for (const char* c = locale + 1; *c && *c != '@'; ++c) {
    bool letter = (*c | 0x20) >= 'a' && (*c | 0x20) <= 'z';
    if (!letter && !(*c >= '0' && *c <= '9')) continue;
    if (!*want || (*c | 0x20) != *want) return false;
    ++want;
  }
  return !*want;
}

bool LocaleIsUtf8() {
  static const char* const kDeciding[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : kDeciding) {
    const char* value = getenv(name);
    if (value && *value) return NamesUtf8(value);
  }
  return false;
}

}  // namespace kv
