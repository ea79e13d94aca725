#include "platform/pstr.h"

#include <string.h>

namespace kv {

PStr Str(const char* text, int count) {
  PStr out;
  if (count > 255) count = 255;
  if (count < 0) count = 0;
  out.len = static_cast<uint8_t>(count);
  memcpy(out.s, text, count);
  return out;
}

PStr Str(const char* text) { return Str(text, static_cast<int>(strlen(text))); }

static void AppendBytes(PStr* to, const char* bytes, int count) {
  // With 250 characters held, room is 5: appending 8 copies the first 5, and len ends at 255
  // instead of wrapping.
  int room = 255 - to->len;
  if (count > room) count = room;
  memcpy(to->s + to->len, bytes, count);
  to->len = static_cast<uint8_t>(to->len + count);
}

void Append(PStr* to, const PStr& tail) { AppendBytes(to, tail.s, tail.len); }
void Append(PStr* to, const char* tail) { AppendBytes(to, tail, static_cast<int>(strlen(tail))); }
void AppendChar(PStr* to, char c) { AppendBytes(to, &c, 1); }

void AppendNumber(PStr* to, uint32_t n) {
  char digits[10];
  int count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  AppendBytes(to, digits + sizeof digits - count, count);
}

bool Equal(const PStr& a, const PStr& b) {
  return a.len == b.len && memcmp(a.s, b.s, a.len) == 0;
}

bool Equal(const PStr& a, const char* text) {
  size_t n = strlen(text);
  // A text over 255 characters already fails on its length, so memcmp never reads past s.
  return a.len == n && memcmp(a.s, text, n) == 0;
}

int IndexOf(const char* text, char c) {
  for (int i = 0; text[i]; ++i) {
    if (text[i] == c) return i;
  }
  return -1;
}

const char* NextName(const char* name) {
  while (*name) ++name;
  return name + 1;
}

}  // namespace kv
