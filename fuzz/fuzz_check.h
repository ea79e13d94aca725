// What the fuzz targets assert. A broken property aborts at once, so the
// fuzzer keeps the input that broke it and says where.
#pragma once
#include <stdio.h>
#include <stdlib.h>

namespace kv {

[[noreturn]] inline void FuzzFailed(const char* what, const char* file, int line) {
  fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  abort();
}

}  // namespace kv

#define FUZZ_CHECK(property) ((property) ? (void)0 : ::kv::FuzzFailed(#property, __FILE__, __LINE__))
