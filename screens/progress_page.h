// The page that stays for the rest of the installation: on an upgrade the
// configuration is exported and backed up first.
#pragma once

namespace kv {

void ShowProgressScreen();
// Has the command interpreter pack the files that match the masks into a
// fresh archive. The old archive is replaced only when a new one appeared;
// without an interpreter that can be started, nothing happens.
void RunPkzip(const char* archive, const char* masks);

}  // namespace kv
