// What the fuzz targets assert. A broken property aborts at once, so the
// fuzzer keeps the input that broke it and says where.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace kv {

// The fuzz input taken byte by byte; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

[[noreturn]] inline void FuzzFailed(const char* what, const char* file, int line) {
  fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  abort();
}

}  // namespace kv

#define FUZZ_CHECK(property) ((property) ? (void)0 : ::kv::FuzzFailed(#property, __FILE__, __LINE__))

// A reference worked out by the target itself: no coverage feedback from it.
// Only clang instruments for the fuzzer; the replay build has nothing to leave out.
#ifdef __clang__
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif
