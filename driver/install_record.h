// The install record KVARREL.INS: the release directory and the install
// directory of the last run, two text lines in the current directory.
#pragma once

namespace kv {

// Fills ReleaseDir and TargetDir from the lines that exist; an absent or
// unreadable record changes nothing.
void ReadInstallRecord();
// Writes both lines; a record that cannot be created is skipped silently.
void WriteInstallRecord();

}  // namespace kv
