// The installer program: the host's DOS services and terminal, then the run.
#include <unistd.h>

#include "driver/run_installer.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"

int main(int argc, char** argv) {
  kv::HostDos dos(argc, argv);
  kv::HostTerminal terminal;
  kv::InstallHostDos(&dos);
  if (!terminal.Open()) {
    static const char kNoTerminal[] = "KV-1070Z: no terminal to run on\n";
    if (write(2, kNoTerminal, sizeof kNoTerminal - 1) < 0) return 200;
    return 200;
  }
  terminal.Install();
  kv::RunInstaller();
}
