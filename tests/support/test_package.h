// Test support: small synthetic packages, assembled by the packaging step
// itself over the installer's format.
#pragma once
#include <string>
#include <vector>

#include "package/package_format.h"
#include "tools/pack.h"

namespace kv {

// 13000 bytes of program, none of them zero, so every key scrambles.
inline Bytes TestStub() {
  Bytes stub(13000);
  for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<uint8_t>(i % 251 + 1);
  return stub;
}

// Entry n holds sizes[n - 1] bytes of a pattern that differs per entry.
inline std::vector<Bytes> TestPayloads(const std::vector<int32_t>& sizes) {
  std::vector<Bytes> payloads;
  for (size_t n = 0; n < sizes.size(); ++n) {
    Bytes bytes(sizes[n]);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + n * 7);
    payloads.push_back(bytes);
  }
  return payloads;
}

inline std::vector<int32_t> NoPayload() { return std::vector<int32_t>(kEntryCount, 0); }

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Changes the plain directory of a package and scrambles it again.
template <class Change>
Bytes Retouched(Bytes package, Change change) {
  UnscrambleDirectory(package.data());
  change(package.data() + kStubEnd);
  UnscrambleDirectory(package.data());
  return package;
}

}  // namespace kv
