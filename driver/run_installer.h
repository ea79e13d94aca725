// The installer's run from the first instruction to the exit code.
#pragma once

#include "platform/pstr.h"

namespace kv {

// Never returns: ends the process with exit code 0 or 200.
[[noreturn]] void RunInstaller();
// Escape on a page: cleared screen, visible cursor, the cancel line, exit 0.
[[noreturn]] void CancelInstallation();
// One line at the cursor, nothing cleared, exit 200.
[[noreturn]] void StopWithError(const char* message);
// The line "--- ERROR: NAME" and what is wrong with it, at the cursor.
void WriteErrorLine(const PStr& name, const char* what);

}  // namespace kv
