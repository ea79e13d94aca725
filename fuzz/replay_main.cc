// A fuzz target's main where there is no libFuzzer: every input given is run
// once through the target, as libFuzzer runs a corpus. Arguments are files
// or directories (every file in them, in name order). A broken property
// aborts; no input at all is a failure too, since a replay of nothing
// passes whatever the target does.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!fs::is_directory(argv[i])) {
      inputs.push_back(argv[i]);
      continue;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(argv[i]))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
  }
  return inputs;
}

// The input in a buffer of exactly its size, so that the sanitizers see a
// read past its end.
bool Replay(const fs::path& input) {
  std::ifstream in(input, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fprintf(stderr, "Running: %s\n", input.c_str());
  uint8_t* data = new uint8_t[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), data);
  LLVMFuzzerTestOneInput(data, bytes.size());
  delete[] data;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs = Inputs(argc, argv);
  if (inputs.empty()) {
    fprintf(stderr, "%s: no inputs (usage: %s file-or-directory...)\n", argv[0], argv[0]);
    return 1;
  }
  for (const fs::path& input : inputs) {
    if (!Replay(input)) {
      fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
      return 1;
    }
  }
  fprintf(stderr, "%s: %zu inputs, no property broken\n", argv[0], inputs.size());
  return 0;
}
