// The five terminfo calls of the terminal, answered as for a terminal
// without a description, until the program reads the terminfo database
// itself: the C library's terminfo cannot come along into a static program.
// Only the installer program links this file; the tests keep libtinfo.
#include <term.h>

extern "C" {

int setupterm(const char*, int, int* error) {
  if (error) *error = 0;
  return -1;  // no description
}
int tigetflag(const char*) { return 0; }
int tigetnum(const char*) { return -1; }
char* tigetstr(const char*) { return nullptr; }
char* tiparm(const char*, ...) { return const_cast<char*>(""); }

}  // extern "C"
