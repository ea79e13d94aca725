/*
 * Generates the demo files from the entry number alone: DemoPayload repeats numbered lines up to
 * the entry's size in kDemoSizes, and WriteDemoPayload stores each result under its
 * PayloadFileName. It stops at the first failure, and files written before that stay.
 */
#include "tools/demo_payload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/pack.h"

namespace kv {

const int32_t kDemoSizes[17] = {9977,  42336, 91696, 913361, 43104, 224334, 36798, 2471,  531,
                                124,   28551, 11242, 24307,  9723,  24869,  429677, 1740};

namespace {

std::string DemoLine(const std::string& name, int number) {
  char line[96];
  std::snprintf(line, sizeof line, "%-12s line %06d  K'Varrel release 1070, demonstration text.\r\n",
                name.c_str(), number);
  return line;
}

}  // namespace

std::string DemoPayload(int n) {
  std::string name = PayloadFileName(n);
  std::string text;
  // The last line may overshoot the size before it is cut; 96 spare bytes cover that, since
  // snprintf yields at most 95 characters.
  text.reserve(kDemoSizes[n - 1] + 96);
  for (int number = 1; text.size() < static_cast<size_t>(kDemoSizes[n - 1]); ++number)
    text += DemoLine(name, number);
  text.resize(kDemoSizes[n - 1]);
  return text;
}

std::string WriteDemoPayload(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return "cannot make " + dir + ": " + error.message();
  for (int n = 1; n <= 17; ++n) {
    std::string path = dir + "/" + PayloadFileName(n);
    std::string bytes = DemoPayload(n);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), bytes.size());
    // Closing flushes the buffer, so testing the stream afterwards also catches a late write
    // error.
    out.close();
    if (!out) return "cannot write " + path + ": " + std::strerror(errno);
  }
  return "";
}

}  // namespace kv
