// The installer program on DOS: the real DOS services and screen, then the
// run. The entry's assembly has checked the CPU and cleared the BSS.
#include "driver/run_installer.h"
#include "hosts/dos/dos_screen.h"
#include "hosts/dos/dos_system.h"

// Never returns: the run ends in DOS's exit. The services live on its
// stack, so that nothing needs constructing before it.
extern "C" void DosMain() {
  kv::DosSystem dos;
  kv::DosScreen screen;
  kv::InstallDosServices(&dos);
  screen.Open();
  screen.Install();
  kv::RunInstaller();
}
