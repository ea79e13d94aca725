// Test support: an archive stamped as a release is, its body followed by the
// two bytes of the ZIP comment's length (70) and the record as the comment.
#pragma once
#include <algorithm>
#include <string>

#include "integrity/check_sums.h"

namespace kv {

inline std::string WithRecord(const std::string& body, const CheckSums& sums) {
  char record[kRecordBytes];
  FormatIntegrityRecord(static_cast<int32_t>(body.size()), sums, record);
  return body + std::string("\x46\x00", 2) + std::string(record, kRecordBytes);
}

// A sound release archive of a made-up body of `body_size` bytes.
inline std::string StampedArchive(size_t body_size) {
  std::string body(body_size, '\0');
  for (size_t i = 0; i < body_size; ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  CheckSums sums;
  std::copy(kCheckStart, kCheckStart + kCheckSumCount, sums.sum);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(body.data());
  for (size_t at = 0; at < body_size; at += kCheckBlockBytes) {
    size_t count = std::min<size_t>(kCheckBlockBytes, body_size - at);
    SumBlockInTurn(bytes + at, static_cast<uint16_t>(count), &sums);
  }
  return WithRecord(body, sums);
}

}  // namespace kv
