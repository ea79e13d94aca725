// kvpack: builds a release package from the installer program and the
// seventeen payload files, and lists or unpacks one.
#include <cstring>
#include <iostream>
#include <string>

#include "tools/pack.h"
#include "tools/tool_files.h"

namespace {

const char kUsage[] =
    "usage: kvpack build STUB PAYLOAD_DIR OUTPUT\n"
    "       kvpack list PACKAGE\n"
    "       kvpack extract PACKAGE DIR\n";

bool Is(const char* arg, const char* command) { return std::strcmp(arg, command) == 0; }

bool Dispatch(int argc, char** argv, bool* usage, std::string* err) {
  if (argc == 5 && Is(argv[1], "build")) return kv::BuildPackage(argv[2], argv[3], argv[4], err);
  if (argc == 3 && Is(argv[1], "list")) return kv::ListPackage(argv[2], std::cout, err);
  if (argc == 4 && Is(argv[1], "extract")) return kv::ExtractPackage(argv[2], argv[3], err);
  *usage = true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kv::OccupyStandardHandles();
  kv::RemoveTemporariesOnSignals();
  bool usage = false;
  std::string failure;
  if (Dispatch(argc, argv, &usage, &failure)) return 0;
  if (usage) {
    std::cerr << kUsage;
    return 2;
  }
  std::cerr << "kvpack: " << failure << "\n";
  return 1;
}
