// The ways a page or a step ends the run before its end: the cancel path
// of Escape and the stops of a failed check.
#pragma once

#include "platform/pstr.h"

namespace kv {

// Escape on a page: cleared screen, visible cursor, the cancel line, exit 0.
[[noreturn]] void CancelInstallation();
// One line at the cursor, nothing cleared, exit 200.
[[noreturn]] void StopWithError(const char* message);
// The line "--- ERROR: NAME" and what is wrong with it, at the cursor.
void WriteErrorLine(const PStr& name, const char* what);

}  // namespace kv
