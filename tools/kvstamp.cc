// kvstamp: stamps the release archive with its integrity record, and tests
// an archive as the installer does.
#include <iostream>

#include "tools/stamp.h"
#include "hosts/posix/host_dos.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
  kv::OccupyStandardHandles();
  kv::RemoveTemporariesOnSignals();
  return kv::KvstampMain(argc, argv, std::cout, std::cerr);
}
