// The installer program: the host's DOS services and terminal, then the run.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "driver/run_installer.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"

namespace {

// As on DOS, the standard handles are always taken, so no file opened by the
// installer can become handle 0 (which the integrity test counts as failed)
// or the standard output (which must stay empty).
void OccupyStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OccupyStandardHandles();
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
