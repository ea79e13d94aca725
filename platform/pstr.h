// Length-prefixed strings of at most 255 characters, in code page 437:
// the one string type of the installer. No heap, no constructors.
#pragma once
#include <stdint.h>

namespace kv {

struct PStr {
  uint8_t len;
  char s[255];

  char operator[](int i) const { return s[i]; }
  char Last() const { return len ? s[len - 1] : 0; }
};

// From a NUL-terminated text, cut at 255 characters.
PStr Str(const char* text);
PStr Str(const char* text, int count);

void Append(PStr* to, const PStr& tail);
void Append(PStr* to, const char* tail);
void AppendChar(PStr* to, char c);
// The number in decimal, without leading zeros.
void AppendNumber(PStr* to, uint32_t n);

bool Equal(const PStr& a, const PStr& b);
bool Equal(const PStr& a, const char* text);

// Where `c` first stands in the NUL-terminated `text`, or -1 (also for 0).
// Here rather than strchr: each function more that the installer takes
// from the C library costs it some 60 bytes of dynamic linking.
int IndexOf(const char* text, char c);

// The name after `name` in a list of names, each ended by a 0, the list by
// an empty name: a list of names kept without a pointer to each.
const char* NextName(const char* name);

}  // namespace kv
