// kvstamp: stamps the release archive with its integrity record, and tests
// an archive as the installer does.
#include <iostream>

#include "tools/stamp.h"

int main(int argc, char** argv) { return kv::KvstampMain(argc, argv, std::cout, std::cerr); }
