// A call that the host interrupts (EINTR) is made again: a DOS service
// fails only when the host really refuses it.
#pragma once
#include <errno.h>

namespace kv {

template <class Call>
inline auto Retry(Call call) -> decltype(call()) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace kv
