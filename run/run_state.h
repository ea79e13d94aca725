// The installer's shared state: a handful of globals owned by the driver and
// living for the whole run.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

extern PStr ReleaseDir;       // directory of the release archive; record line 1
extern PStr TargetDir;        // install directory; record line 2
extern char InstallMode;      // '0' fresh installation, '1' upgrade
extern int16_t OwnHandle;     // the installer's own file, or the negated DOS error
extern int32_t CreditedBytes; // sizes of the files that the installation replaces
extern int32_t TotalBytes;    // size of the installer file: the gauge's total
extern int32_t RemainingBytes;// payload bytes not yet written
// This run's export left a configuration file (KVARREL.AUT) on the disk:
// only then may the data files that it replaces go.
extern bool ConfigExported;
// The last record written in the start directory is not there.
extern bool StartRecordMissing;

// For tests: the values above as at program start.
void ResetRunState();

}  // namespace kv
