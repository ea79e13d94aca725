// The install record KVARREL.INS: the release directory and the install
// directory of the last run, two text lines in the current directory.
#pragma once

namespace kv {

// Fills ReleaseDir and TargetDir from the lines that exist; an absent or
// unreadable record changes nothing.
void ReadInstallRecord();
// Writes both lines under a temporary name, puts them on the disk and
// renames them over the old record; false when the record could not be
// written (the old one, if any, is left as it was).
bool WriteInstallRecord();

}  // namespace kv
