// The stack that the run needs, taken at start. A limit on memory
// (ulimit -v, ulimit -s) would otherwise show as SIGSEGV in the middle of a
// page, with nothing said and the terminal raw: the stack grows with the
// calls, and a growth that the kernel refuses cannot even run a handler.
#pragma once

namespace kv {

// Grows the stack by what the deepest page needs, below the caller: false
// when the kernel refuses it. The kernel itself writes at the lowest
// address of the room (a call that fills a buffer there), so a refusal is
// EFAULT, not a signal; the stack then stays that large. False as well
// when too little address space is left besides.
bool TakeStackRoom();

// The line for a refusal.
extern const char kNoStackRoom[];

}  // namespace kv
