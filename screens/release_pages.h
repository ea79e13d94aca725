// The release directory page, the test page and the warning page that lead
// to the integrity test of the release archive and report it.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// Asks for the directory of the release archive; F10 tests the archive found
// there, Escape skips the test. Escape on the warning page cancels the run.
void AskReleaseDir();
// Shows the test page while the archive is checked, and the warning page when
// it fails. `name` and `size` come from the directory search.
void RunIntegrityTest(const PStr& name, int32_t size);

}  // namespace kv
