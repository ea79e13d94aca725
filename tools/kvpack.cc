// kvpack: builds a release package from the installer program and the
// seventeen payload files, and lists or unpacks one.
#include <sstream>

#include "hosts/posix/host_dos.h"
#include "tools/pack.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
  kv::OccupyStandardHandles();
  kv::RemoveTemporariesOnSignals();
  // Written at the end, whole, however many calls that takes.
  std::ostringstream out, err;
  int code = kv::KvpackMain(argc, argv, out, err);
  return kv::ToolExit(code, out.str(), err.str());
}
