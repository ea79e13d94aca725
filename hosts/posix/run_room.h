// The room that the run needs, taken at start: stack, heap, handles and a
// current directory that still exists. A
// limit (ulimit -v, -s or -n) would otherwise show in the middle of the run:
// as SIGSEGV with nothing said and the terminal raw (the stack grows with
// the calls, and a growth that the kernel refuses cannot even run a
// handler), or as pages that call an existing archive missing because no
// descriptor was left to look for it.
#pragma once

namespace kv {

// Grows the stack by what the deepest page needs, checks that heap room is
// left besides, and raises the soft limit on descriptors to what the run
// needs; a current directory that was deleted is refused. The line to
// refuse with when one of them cannot be had, else null.
// Called first, before the terminal is touched.
const char* TakeRunRoom();

}  // namespace kv
