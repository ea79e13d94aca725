#include "platform/platform.h"

namespace kv {

Platform os;

void ResetPlatform() { os = Platform(); }

}  // namespace kv

// No exceptions in the installer: a pure virtual call cannot happen, and the
// C++ run-time's handler is not worth linking.
extern "C" void __cxa_pure_virtual() { __builtin_trap(); }
