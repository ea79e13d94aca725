// In place of the DOS program's real-mode calls, for a host-compiled test of
// the code that makes them (hosts/dos/dos_system.cc): every interrupt is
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

// What the next calls answer: the registers out (AX alone where `out` is
// null, which then stays as it went in) and the carry flag.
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

inline bool Dos(Regs* r) { return Interrupt<0x21>(r); }

inline uint16_t DosAx(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r = {ax, bx, cx, dx, 0, 0};
  Dos(&r);
  return r.ax;
}

inline uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint16_t DataSegment() { return 0; }
inline uint8_t PeekByte(uint16_t, uint32_t) { return 0; }
inline uint16_t PeekWord(uint16_t, uint32_t) { return 0; }
inline void PokeWord(uint16_t, uint32_t, uint16_t) {}
inline void CopyToFar(uint16_t, uint32_t, const void*, uint32_t) {}

enum : uint16_t {
  kBiosData = 0x0040,
  kColourText = 0xB800,
  kMonoText = 0xB000,
};

}  // namespace kv
