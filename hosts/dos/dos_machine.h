// The machine beneath the DOS calls: an interrupt with its registers, and
// the far memory of the PC. The one place that speaks to the processor, so
// that a host-compiled test can put a recording machine in its place.
#pragma once
#include <stdint.h>

namespace kv {

struct Regs {
  uint16_t ax, bx, cx, dx, si, di;
};

// Interrupt `kNumber` with the registers in and out; true when the carry
// flag came back clear. Every register the call may change is an operand.
template <int kNumber>
inline bool Interrupt(Regs* r) {
  bool carry;
  asm volatile("int %[n]"
               : "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx), "+S"(r->si), "+D"(r->di), "=@ccc"(carry)
               : [n] "i"(kNumber)
               : "memory");
  return !carry;
}

inline uint16_t DataSegment() {
  uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

inline uint8_t PeekByte(uint16_t segment, uint32_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset) : "memory");
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint32_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(offset) : "memory");
  return value;
}

inline void PokeWord(uint16_t segment, uint32_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)" : : "r"(segment), "r"(offset), "r"(value) : "memory");
}

// `count` bytes from the data segment to segment:offset.
inline void CopyToFar(uint16_t segment, uint32_t offset, const void* from, uint32_t count) {
  uint32_t source = reinterpret_cast<uintptr_t>(from);
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
               : "+S"(source), "+D"(offset), "+c"(count)
               : "r"(segment)
               : "memory");
}

}  // namespace kv
