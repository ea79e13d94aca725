// The installer's run from the first instruction to the exit code.
#pragma once

namespace kv {

// Never returns: ends the process with exit code 0 or 200.
[[noreturn]] void RunInstaller();

}  // namespace kv
