// A compiled terminfo entry as another user may hand it in (TERMINFO): the
// reader takes any bytes, and every answer stays inside what it read. Each
// string the host would use is then checked and, where it takes numbers,
// formatted: the result fits the room given and ends in a NUL.
//
// Input: the bytes of the entry.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "fuzz/fuzz_check.h"
#include "hosts/posix/terminfo.h"
#include "hosts/posix/terminfo_params.h"

namespace {

const char* const kNames[] = {"cup", "smkx", "rmkx", "clear", "enacs", "sgr0", "civis", "smacs", "rmacs", "acsc",
                              "cnorm", "ich1", "ich", "smir", "rmir", "kcbt", "khome", "kend", "kdch1", "kbs",
                              "kf0", "kf1", "kf10", "kf11", "kf63", "Ss", "Se", "XM", "colors", "am", "xenl", "gn",
                              "hc", "Tc", "RGB"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto entry = std::make_unique<kv::Terminfo>();
  entry->Parse(data, static_cast<long>(size));
  const char* begin = reinterpret_cast<const char*>(entry.get());
  const char* end = begin + sizeof(kv::Terminfo);
  for (const char* name : kNames) {
    entry->Flag(name);
    FUZZ_CHECK(entry->Number(name) >= -1);
    const char* s = entry->String(name);
    if (!s) continue;
    FUZZ_CHECK(s >= begin && s < end);
    FUZZ_CHECK(s + strlen(s) < end);
    FUZZ_CHECK(strlen(s) < size);
    if (!kv::TakesNumbers(s, 2)) continue;
    const int params[2] = {static_cast<int>(size), -7};
    char out[64];
    memset(out, 'x', sizeof out);
    int length = kv::FormatNumbers(s, params, 2, out, 48);
    FUZZ_CHECK(length >= 0 && length < 48);
    FUZZ_CHECK(out[length] == 0 && strlen(out) == static_cast<size_t>(length));
    FUZZ_CHECK(out[48] == 'x');
  }
  return 0;
}
