// A system call held at its entry: the code under test runs in a child
// process that the test traces (ptrace), and when the child enters the call
// that `HeldCall::at` picks, the test's `meanwhile` runs while the child
// waits there. Races that a protection guards against (a name swapped for
// a link between a look-up and an open, a file put under a name between a
// check and a rename) then happen every time, not by chance.
//
//   int result = RunHeld({SYS_renameat2, Named("NEW", 3)}, [&] { return Rename(); },
//                        [&] { WriteFile(dir / "NEW", "theirs"); });
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace kvtest {

struct HeldCall {
  long number;  // SYS_...
  // Whether this entry of the call is the one to hold: the child's pid and
  // the call's six arguments. The first entry that matches is held.
  std::function<bool(pid_t, const unsigned long* args)> at;
};

// A NUL-terminated string of the traced child, at `address`.
std::string ChildString(pid_t child, unsigned long address);

// Picks the entry whose argument `index` is a string equal to `name`.
std::function<bool(pid_t, const unsigned long*)> Named(const std::string& name, int index);

// Runs `operation` in a traced child and `meanwhile` while the child is held
// at `call`. The operation's result (0 to 250), 252 when the call was never
// held, or -1 when the child could not be run or traced.
int RunHeld(const HeldCall& call, const std::function<int()>& operation, const std::function<void()>& meanwhile);

}  // namespace kvtest
