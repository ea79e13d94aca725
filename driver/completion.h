// The steps around the extraction that change the install directory, and
// the end of the run on the screen.
#pragma once

namespace kv {

// Upgrade only, before the extraction: the space tested again. The previous
// release's program files stay until what replaces them is on the disk.
void RemoveOldRelease();
// Upgrade only, after an extraction that wrote every file: what was written
// is put on the disk, then the previous release's program files that no new
// file replaced are deleted.
void RemoveUnreplacedOldFiles();
// An old NODELIST.AUT takes the new name KVNL.AUT, or a note says to delete it.
void FixUpNodelist();
// Files that the new release no longer uses, a copy of the installer among
// them. On an upgrade whose export made no configuration file, the data
// files stay and a note says so.
void RemoveObsoleteFiles();
// Shortens the page frame, then stuffs the start command (fresh) or shows the
// completion line (upgrade).
void FinishInstallation();

}  // namespace kv
