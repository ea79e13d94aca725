// What an upgrade may leave in the earlier installation's folder, judged
// by content rather than by names: each of the user's files holds what it
// held before the upgrade or what the upgrade gives it, never neither.
//   the configuration: the data files with their old bytes and the old
//     export, if there was one (under its name or set aside as
//     KVARREL.$$$), or the complete new export (and then the data files
//     may be gone);
//   the records, in the release folder and in the install folder: the old
//     text or the new one, whole;
//   the backup: OLD-CFG.ZIP the old archive or a complete new one (every
//     member readable, the *.AUT and *.DSI files in it), or the old archive
//     set aside as OLD-CFG.$$$;
//   the program files: each one of the release's names the old file or
//     the new one whole; an old one that nothing replaces (KVEDIT.EXE) is
//     gone only when every new file is whole.
#pragma once
#include <string>
#include <vector>

#include "tests/sweep/installer_run.h"

namespace kvsweep {

// The record a complete upgrade of the case in `start` writes, in both folders.
std::string NewRecord(const std::string& start);

// Each way the folder of the case in `start` breaks those rules, one a
// line; empty when it holds. `finished`: the upgrade ran to its end with
// both children working, so every file must be in its new state.
std::vector<std::string> JudgeUpgrade(const Road& road, const std::string& start, bool finished);

}  // namespace kvsweep
