// The installer program's own start and end on Linux, with no C library:
// the kernel's entry (x86-64 and arm64), the constructors and finishing
// functions that the linker lists, and the few calls that the host's code
// takes from a C library (the environment, errno, exit). The program is
// static, so the one file runs whatever C library a system has, or none.
#include <stddef.h>

#include "hosts/posix/sys.h"

extern "C" {

char** environ;
int main(int argc, char** argv);

// The linker's lists of the globals' constructors and of the finishing
// functions (the terminal's way back among them).
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern void (*__fini_array_start[])();
extern void (*__fini_array_end[])();

namespace {
int error_number;
}

int* __errno_location() noexcept { return &error_number; }

void _exit(int code) {
  for (;;) kv::sys::Once(SYS_exit_group, code);
}

// Last registered first, as the C library runs them.
void exit(int code) noexcept {
  for (auto* f = __fini_array_end; f != __fini_array_start;) (*--f)();
  _exit(code);
}

char* getenv(const char* name) noexcept {
  for (char** entry = environ; *entry; ++entry) {
    const char* n = name;
    const char* e = *entry;
    while (*n && *n == *e) ++n, ++e;
    if (!*n && *e == '=') return const_cast<char*>(e + 1);
  }
  return nullptr;
}

// The stack as the kernel hands it over: argc, the arguments, a null, the
// environment, a null.
[[noreturn]] [[gnu::used]] void KvStartProgram(long* stack) {
  int argc = static_cast<int>(stack[0]);
  char** argv = reinterpret_cast<char**>(stack + 1);
  environ = argv + argc + 1;
  for (auto* f = __init_array_start; f != __init_array_end; ++f) (*f)();
  exit(main(argc, argv));
}

}  // extern "C"

// The entry: no frame to return to, and the stack aligned for the calls.
#if defined(__x86_64__)
asm(".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call KvStartProgram\n"
    ".size _start, . - _start\n");
#elif defined(__aarch64__)
asm(".text\n"
    ".globl _start\n"
    ".type _start, %function\n"
    "_start:\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  mov x0, sp\n"
    "  bl KvStartProgram\n"
    ".size _start, . - _start\n");
#endif
