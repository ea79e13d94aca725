// The page on which the user names the install directory.
#pragma once
#include "platform/pstr.h"

namespace kv {

// Returns '0' for a fresh installation, '1' for an upgrade; the install
// directory is then the current drive and directory. Escape cancels the run;
// too little space there ends it with exit code 200.
char AskInstallDir();
// True when a file dir + "\TE$T.$$$" can be created (it is removed again).
bool CanCreateIn(const PStr& dir);

}  // namespace kv
