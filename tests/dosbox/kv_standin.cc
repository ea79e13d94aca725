// The old release's KV.EXE as the DOS tests need it: "KV EXPORT FILE"
// writes the configuration export FILE (KVARREL.AUT when none is named) in
// the current directory and says so on standard output. The DOS demo
// release carries it as its KV.EXE too, so that the K, V, Enter left at the
// prompt after a fresh installation start a program: alone, it says what
// it is and ends with 0.
#include "hosts/dos/dos_system.h"
#include "tests/dosbox/dos_args.h"

namespace kv {
namespace {

const char kExport[] = "; K'Varrel configuration export\r\nNODE 1:100/200\r\n";

int Run() {
  Args args = ReadArgs();
  if (args.count == 0) {
    Say(Str("K'Varrel release 1070, demonstration: nothing to run here."));
    return 0;
  }
  if (!Equal(args.word[0], "EXPORT")) {
    Say(Str("usage: KV EXPORT [FILE]"));
    return 1;
  }
  PStr file = args.count > 1 ? args.word[1] : Str("KVARREL.AUT");
  DosSystem dos;
  int16_t handle = dos.Create(file);
  if (handle < 0) return 2;
  uint16_t count = sizeof kExport - 1;
  bool whole = dos.Write(handle, count, reinterpret_cast<const uint8_t*>(kExport)) == count;
  dos.Close(handle);
  PStr line = Str("Configuration exported to ");
  Append(&line, file);
  Say(line);
  return whole ? 0 : 3;
}

}  // namespace
}  // namespace kv

extern "C" void DosMain() { kv::ExitWith(kv::Run()); }
