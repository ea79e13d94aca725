// The disk-space estimate: the whole installer file plus a margin must fit
// in the free space plus the files that the installation replaces.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// The installer file's size from a fresh directory search for its own path,
// or -1 when the search does not find it (a hidden file, say): no package
// directory can describe a file of that size.
int32_t InstallerFileSize();

// Adds what deleting the file would free (its size, unless it is sparse or
// has a second name) to CreditedBytes when a directory search of the
// current directory finds it (hidden files and directories are not found).
void CreditIfPresent(const PStr& name);
// CreditedBytes := the sizes of the previous release's files found here.
void CreditExistingFiles();

enum DiskStop : uint8_t {
  kStopAtCursor,         // the message follows what is on the screen
  kStopOnClearedScreen,  // the screen is cleared and the cursor shown first
};
// Returns only when the space suffices; otherwise writes how many kilobytes
// are missing and ends the run with exit code 200.
void CheckDiskSpace(int32_t installer_size, DiskStop stop);

}  // namespace kv
