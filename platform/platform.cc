#include "platform/platform.h"

namespace kv {

Platform os;

void ResetPlatform() { os = Platform(); }

bool PutInPlace(bool whole, const PStr& temp, const PStr& name) {
  int32_t size;
  if (whole && os.names->MakeDurable(temp, &size) == kErrNone && os.names->Replace(temp, name) == kErrNone)
    return true;
  os.names->Delete(temp);
  return false;
}

}  // namespace kv

// No exceptions in the installer: a pure virtual call cannot happen, and the
// C++ run-time's handler is not worth linking.
extern "C" void __cxa_pure_virtual() { __builtin_trap(); }
