// The C library's memory and string functions that the installer uses; the
// DOS program brings its own (the compiler calls memcpy and memset even
// when freestanding).
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
void* memcpy(void* to, const void* from, size_t count);
void* memmove(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
size_t strlen(const char* text);
// Declared for the shared headers' inline functions; the installer calls none.
int strcmp(const char* a, const char* b);
#ifdef __cplusplus
}
#endif
