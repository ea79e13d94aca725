// kvpack: builds a release package from the installer program and the
// seventeen payload files, and lists or unpacks one.
#include <cstring>
#include <iostream>
#include <string>

#include "tools/pack.h"

namespace {

const char kUsage[] =
    "usage: kvpack build STUB PAYLOAD_DIR OUTPUT\n"
    "       kvpack list PACKAGE\n"
    "       kvpack extract PACKAGE DIR\n";

bool Is(const char* arg, const char* command) { return std::strcmp(arg, command) == 0; }

kv::PackFailure Dispatch(int argc, char** argv, bool* usage) {
  if (argc == 5 && Is(argv[1], "build")) return kv::BuildPackage(argv[2], argv[3], argv[4]);
  if (argc == 3 && Is(argv[1], "list")) return kv::ListPackage(argv[2], std::cout);
  if (argc == 4 && Is(argv[1], "extract")) return kv::ExtractPackage(argv[2], argv[3]);
  *usage = true;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  bool usage = false;
  kv::PackFailure failure = Dispatch(argc, argv, &usage);
  if (usage) {
    std::cerr << kUsage;
    return 2;
  }
  if (!failure.empty()) {
    std::cerr << "kvpack: " << failure << "\n";
    return 1;
  }
  return 0;
}
