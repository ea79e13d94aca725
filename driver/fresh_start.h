// For tests and fuzz targets: every global of the installer back at the
// value it holds when the program starts, so that no case sees what an
// earlier one left. The installer itself never calls it: its globals start
// there.
#pragma once

namespace kv {

// `os` is emptied too: make the virtual PC, which installs itself there,
// only afterwards.
void ResetGlobals();

}  // namespace kv
