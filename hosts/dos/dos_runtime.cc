// The 64-bit arithmetic that the compiler leaves to its run-time library.
// The library's own helpers are 32-bit code and cannot run in a 16-bit
// segment, so these are compiled with the program.
#include <stdint.h>

namespace {

// Shift and subtract, one quotient bit a step, the dividend's top bit
// shifted into the rest and the quotient's bit in at the bottom (shifts by
// one alone, which the compiler does in place); `remainder` may be null.
uint64_t DivideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  uint64_t rest = 0;
  for (int step = 0; step < 64; ++step) {
    rest = rest << 1 | dividend >> 63;
    dividend <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      dividend |= 1;
    }
  }
  if (remainder) *remainder = rest;
  return dividend;
}

union Halves {
  uint64_t all;
  struct {
    uint32_t low, high;
  } part;
};

uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

}  // namespace

// Division truncates toward zero; the remainder has the dividend's sign.
extern "C" {

uint64_t __udivdi3(uint64_t a, uint64_t b) { return DivideUnsigned(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t rest;
  DivideUnsigned(a, b, &rest);
  return rest;
}

int64_t __divdi3(int64_t a, int64_t b) {
  uint64_t q = DivideUnsigned(Magnitude(a), Magnitude(b), nullptr);
  return (a < 0) != (b < 0) ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t rest;
  DivideUnsigned(Magnitude(a), Magnitude(b), &rest);
  return a < 0 ? -static_cast<int64_t>(rest) : static_cast<int64_t>(rest);
}

// Shifts by a count held in a register, in 32-bit halves.
uint64_t __ashldi3(uint64_t value, int count) {
  Halves v = {value};
  if (count & 32) {
    v.part.high = v.part.low << (count & 31);
    v.part.low = 0;
  } else if (count != 0) {
    v.part.high = v.part.high << count | v.part.low >> (32 - count);
    v.part.low <<= count;
  }
  return v.all;
}

uint64_t __lshrdi3(uint64_t value, int count) {
  Halves v = {value};
  if (count & 32) {
    v.part.low = v.part.high >> (count & 31);
    v.part.high = 0;
  } else if (count != 0) {
    v.part.low = v.part.low >> count | v.part.high << (32 - count);
    v.part.high >>= count;
  }
  return v.all;
}

int64_t __ashrdi3(int64_t value, int count) {
  Halves v = {static_cast<uint64_t>(value)};
  int32_t high = static_cast<int32_t>(v.part.high);
  if (count & 32) {
    v.part.low = static_cast<uint32_t>(high >> (count & 31));
    v.part.high = static_cast<uint32_t>(high >> 31);
  } else if (count != 0) {
    v.part.low = v.part.low >> count | v.part.high << (32 - count);
    v.part.high = static_cast<uint32_t>(high >> count);
  }
  return static_cast<int64_t>(v.all);
}

}  // extern "C"
