// kvpack: builds a release package from the installer program and the
// seventeen payload files, and lists or unpacks one.
#include <iostream>

#include "tools/pack.h"
#include "hosts/posix/host_dos.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
  kv::OccupyStandardHandles();
  kv::RemoveTemporariesOnSignals();
  return kv::KvpackMain(argc, argv, std::cout, std::cerr);
}
