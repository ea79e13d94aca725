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
