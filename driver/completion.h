// The steps around the extraction that change the install directory, and
// the end of the run on the screen.
#pragma once

namespace kv {

// Upgrade only: the space tested again, then the previous release's program
// files deleted.
void RemoveOldRelease();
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
