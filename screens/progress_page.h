// The page that stays for the rest of the installation: on an upgrade the
// configuration is exported and backed up first.
#pragma once

namespace kv {

void ShowProgressScreen();
// Deletes the archive, then has the command interpreter pack the files that
// match the masks into it. Without an interpreter that can be started,
// nothing happens: the old archive is kept.
void RunPkzip(const char* archive, const char* masks);

}  // namespace kv
