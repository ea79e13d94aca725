#include "hosts/posix/run_room.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
const long kHeapRoom = 1024 * 1024;
// Descriptors: a fresh installation holds up to 13 at once (the standard
// ones, the terminal and its wake-up pipe, the folders held, the archive
// and a file), an upgrade a few more.
const rlim_t kHandles = 24;

const char kNoMemory[] = "KV-1070Z: too little memory\n";
const char kNoHandles[] = "KV-1070Z: too few file handles\n";
const char kNoDirectory[] = "KV-1070Z: the current directory was deleted\n";

// The stack pointer stays where it is: a call made with it below the room
// would fault on its own return address, in the processor, before the
// kernel could say no. The kernel writes at the lowest address instead, and
// a growth it refuses is EFAULT.
bool GrowStack() {
  uint8_t* lowest = static_cast<uint8_t*>(__builtin_frame_address(0)) - kStackRoom;
  return sys::ClockTime(CLOCK_MONOTONIC, reinterpret_cast<struct timespec*>(lowest)) == 0;
}

// The heap's end moved up and back: the kernel moves it only where the
// limits allow.
bool HeapLeft() {
  long end = sys::Call(SYS_brk, 0);
  bool left = sys::Call(SYS_brk, end + kHeapRoom) == end + kHeapRoom;
  sys::Call(SYS_brk, end);
  return left;
}

bool EnoughHandles() {
  struct rlimit handles;
  if (sys::Call(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, sys::Arg(&handles)) != 0) return true;
  if (handles.rlim_cur >= kHandles) return true;
  handles.rlim_cur = kHandles;
  return sys::Call(SYS_prlimit64, 0, RLIMIT_NOFILE, sys::Arg(&handles), 0) == 0;
}

// A deleted directory (no links left) has no name: its DOS form would be
// the machine's root, and no release can stand in it.
bool DirectoryStands() {
  struct stat here;
  return sys::StatAt(AT_FDCWD, ".", &here, 0) != 0 || here.st_nlink > 0;
}

}  // namespace

const char* TakeRunRoom() {
  if (!GrowStack() || !HeapLeft()) return kNoMemory;
  if (!DirectoryStands()) return kNoDirectory;
  return EnoughHandles() ? nullptr : kNoHandles;
}

}  // namespace kv
