// The installer program: the host's DOS services and terminal, then the run.
#include <string.h>
#include <unistd.h>

#include "driver/run_installer.h"
#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_terminal.h"

int main(int argc, char** argv) {
  kv::OccupyStandardHandles();
  kv::TakeHostDefaults();
  kv::HostDos dos(argc, argv);
  kv::HostTerminal terminal;
  kv::InstallHostDos(&dos);
  const char* refusal;
  if (!terminal.Open(&refusal)) {
    if (write(2, refusal, strlen(refusal)) < 0) return 200;
    return 200;
  }
  terminal.Install();
  kv::RunInstaller();
}
