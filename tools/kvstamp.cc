// kvstamp: stamps the release archive with its integrity record, and tests
// an archive as the installer does.
#include <sstream>

#include "hosts/posix/host_dos.h"
#include "tools/stamp.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
  kv::OccupyStandardHandles();
  kv::RemoveTemporariesOnSignals();
  // Written at the end, whole, however many calls that takes.
  std::ostringstream out, err;
  int code = kv::KvstampMain(argc, argv, out, err);
  return kv::ToolExit(code, out.str(), err.str());
}
