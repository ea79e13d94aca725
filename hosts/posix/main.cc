// The installer program: the host's DOS services and terminal, then the run.
#include <stdlib.h>
#include <string.h>

#include "driver/run_installer.h"
#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_terminal.h"
#include "hosts/posix/run_room.h"
#include "hosts/posix/sys.h"

int main(int argc, char** argv) {
  const char* refusal = kv::TakeRunRoom();
  kv::OccupyStandardHandles();
  kv::TakeHostDefaults();
  kv::HostDos dos(argc, argv);
  kv::HostTerminal terminal;
  kv::InstallHostDos(&dos);
  if (refusal || !terminal.Open(&refusal)) {
    // exit, not return: the descriptors that the DOS services hold close
    // with the process, and their destructors would only cost bytes.
    kv::sys::Write(2, refusal, strlen(refusal));
    exit(200);
  }
  terminal.Install();
  kv::RunInstaller();
}
