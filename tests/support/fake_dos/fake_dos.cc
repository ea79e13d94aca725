/*
 * Logs interrupts and answers them from a queue in one shared global.
 */
#include "hosts/dos/dos_machine.h"

#include <stdint.h>

namespace kv {

FakeDos fake_dos;

bool FakeInterrupt(int number, Regs* r) {
  // Copied before AX is overwritten, so the log keeps the inputs.
  fake_dos.calls.push_back({number, *r});
  if (fake_dos.answers.empty()) return true;
  FakeAnswer answer = fake_dos.answers.front();
  fake_dos.answers.erase(fake_dos.answers.begin());
  r->ax = answer.ax;
  return !answer.carry;
}

extern "C" uint16_t DosExec(const char*, const void*) { return 0; }

}  // namespace kv
