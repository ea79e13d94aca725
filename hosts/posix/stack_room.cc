#include "hosts/posix/stack_room.h"

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "hosts/posix/sys.h"

namespace kv {
namespace {

// What the deepest page needs (the terminal's set-up reads its entry into
// buffers of 32 KiB and more), with room to spare.
const size_t kStackRoom = 192 * 1024;
// Address space that must be left besides, for what the C library takes
// as it goes (it falls back to mappings of 1 MiB when its heap cannot grow,
// and a library given none dereferences the null it got). The heap's end
// is moved back before the C library first asks for it.
const size_t kSpareRoom = 1024 * 1024;

}  // namespace

const char kNoStackRoom[] = "KV-1070Z: too little memory\n";

// The stack pointer stays where it is: a call made with it below the room
// would fault on its own return address, in the processor, before the
// kernel could say no.
bool TakeStackRoom() {
  uint8_t* lowest = static_cast<uint8_t*>(__builtin_frame_address(0)) - kStackRoom;
  if (sys::ClockTime(CLOCK_MONOTONIC, reinterpret_cast<struct timespec*>(lowest)) != 0) return false;
  // The heap's end moved up and back: the kernel moves it only where the
  // limits allow.
  long end = sys::Call(SYS_brk, 0);
  bool spare = sys::Call(SYS_brk, end + kSpareRoom) == end + static_cast<long>(kSpareRoom);
  sys::Call(SYS_brk, end);
  return spare;
}

}  // namespace kv
