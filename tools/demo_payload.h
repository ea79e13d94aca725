// The demo release: seventeen stand-in payload files with the sizes of the
// real release, plain repetitive text so that the package zips small.
#pragma once
#include <cstdint>
#include <string>

namespace kv {

extern const int32_t kDemoSizes[17];

// The bytes of demo entry n (1 to 17): the same on every run.
std::string DemoPayload(int n);

// Writes the seventeen files into `dir`, made when missing. Empty on
// success, else one line saying what failed.
std::string WriteDemoPayload(const std::string& dir);

}  // namespace kv
