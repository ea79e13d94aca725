// The one function of stdio that the installer uses: snprintf, with the
// formats %d %u %X %s %c, a zero flag, a width and l or ll.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
int snprintf(char* buffer, size_t room, const char* format, ...);
#ifdef __cplusplus
}
#endif
