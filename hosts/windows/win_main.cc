// The installer program on Windows: its own entry point, so that no C
// run-time start-up is linked; the Win32 DOS services and the console, then
// the run.
#include <windows.h>

#include "driver/run_installer.h"
#include "hosts/windows/win_console.h"
#include "hosts/windows/win_dos.h"

// The linker's list of the constructors of globals (the check sums' table):
// a count or -1, the constructors, a zero. The C run-time would call them,
// last first.
extern "C" void (*__CTOR_LIST__[])();

namespace {

void RunConstructors() {
  int count = 0;
  while (__CTOR_LIST__[count + 1]) ++count;
  while (count > 0) __CTOR_LIST__[count--]();
}

}  // namespace

// Never returns: the run ends in ExitProcess. The services live on its
// stack, so that nothing needs constructing before it.
extern "C" void KvStart() {
  RunConstructors();
  kv::WinDos dos;
  kv::WinConsole console;
  kv::InstallWinDos(&dos);
  const char* refusal;
  if (!console.Open(&refusal)) {
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), refusal, lstrlenA(refusal), &written, nullptr);
    ExitProcess(200);
  }
  console.Install();
  kv::RunInstaller();
}
