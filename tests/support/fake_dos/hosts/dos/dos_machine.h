// In place of the DOS program's machine, for a host-compiled test of the
// code that makes its calls (hosts/dos/dos_system.cc): every interrupt is
// recorded with its registers and answered as the test says. The far
// memory of the PC reads as zeros and takes no writes.
#pragma once
#include <stdint.h>

#include <vector>

namespace kv {

struct Regs {
  uint16_t ax, bx, cx, dx, si, di;
};

// One interrupt as the code made it.
struct FakeCall {
  int number;
  Regs in;
};

// What a call answers: AX and the carry flag (the other registers stay as
// they went in).
struct FakeAnswer {
  uint16_t ax;
  bool carry;
};

struct FakeDos {
  std::vector<FakeCall> calls;
  std::vector<FakeAnswer> answers;  // in turn; then success with AX as it went in
};
extern FakeDos fake_dos;

bool FakeInterrupt(int number, Regs* r);

template <int kNumber>
inline bool Interrupt(Regs* r) {
  return FakeInterrupt(kNumber, r);
}

inline uint16_t DataSegment() { return 0; }
inline uint8_t PeekByte(uint16_t, uint32_t) { return 0; }
inline uint16_t PeekWord(uint16_t, uint32_t) { return 0; }
inline void PokeWord(uint16_t, uint32_t, uint16_t) {}
inline void CopyToFar(uint16_t, uint32_t, const void*, uint32_t) {}

}  // namespace kv
