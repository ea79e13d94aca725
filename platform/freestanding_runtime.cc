// What the installer takes from the C library where it has none: the
// Windows program that links kernel32 alone, the DOS program and the static
// Linux program. The memory and string primitives the compiler and the
// shared code call, and the few snprintf formats of the shared code.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  while (count--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  if (d <= s) return memcpy(to, from, count);
  while (count--) d[count] = s[count];
  return to;
}

void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  while (count--) *d++ = static_cast<uint8_t>(value);
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (; count; --count, ++x, ++y) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}

// clang's name for a memcmp whose result is only compared with zero.
int bcmp(const void* a, const void* b, size_t count) { return memcmp(a, b, count); }

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

}  // extern "C"

namespace {

// The output of one snprintf call: what fits is kept, the rest is counted.
struct Sink {
  char* at;
  size_t room;
  int count;
  void Put(char c) {
    if (static_cast<size_t>(count) + 1 < room) at[count] = c;
    ++count;
  }
};

void PutNumber(Sink* out, unsigned long long value, bool negative, unsigned base, int width, char pad) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value);
  if (negative) digits[n++] = '-';
  for (int i = n; i < width; ++i) out->Put(pad);
  while (n) out->Put(digits[--n]);
}

// %d %u %X %s %c with an optional zero flag, a width and l or ll.
int Format(char* buffer, size_t room, const char* format, va_list args) {
  Sink out = {buffer, room, 0};
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    char pad = *++f == '0' ? '0' : ' ';
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    int longs = 0;
    while (*f == 'l') ++longs, ++f;
    if (*f == 's') {
      for (const char* s = va_arg(args, const char*); *s; ++s) out.Put(*s);
    } else if (*f == 'c') {
      out.Put(static_cast<char>(va_arg(args, int)));
    } else if (*f == 'd') {
      long long v = longs == 2 ? va_arg(args, long long) : longs ? va_arg(args, long) : va_arg(args, int);
      PutNumber(&out, v < 0 ? 0ull - v : v, v < 0, 10, width, pad);
    } else if (*f == 'u' || *f == 'X') {
      unsigned long long v = longs == 2 ? va_arg(args, unsigned long long)
                             : longs    ? va_arg(args, unsigned long)
                                        : va_arg(args, unsigned);
      PutNumber(&out, v, false, *f == 'X' ? 16 : 10, width, pad);
    } else {
      out.Put(*f);
    }
  }
  if (room) buffer[static_cast<size_t>(out.count) < room ? out.count : room - 1] = 0;
  return out.count;
}

}  // namespace

// The names under which the compiler's headers reach the formatter.
extern "C" int snprintf(char* buffer, size_t room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = Format(buffer, room, format, args);
  va_end(args);
  return count;
}

extern "C" int __mingw_vsnprintf(char* buffer, size_t room, const char* format, va_list args) {
  return Format(buffer, room, format, args);
}
