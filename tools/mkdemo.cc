// kvdemo: writes the seventeen files of the demo release into a directory.
#include <iostream>

#include "tools/demo_payload.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kvdemo PAYLOAD_DIR\n";
    return 2;
  }
  std::string failure = kv::WriteDemoPayload(argv[1]);
  if (!failure.empty()) {
    std::cerr << "kvdemo: " << failure << "\n";
    return 1;
  }
  return 0;
}
