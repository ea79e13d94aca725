// Test support: an archive stamped as a release is, its body followed by the
// two bytes of the ZIP comment's length (70) and the record as the comment.
#pragma once
#include <string>

#include "integrity/check_sums.h"

namespace kv {

inline std::string WithRecord(const std::string& body, const CheckSums& sums) {
  char record[kRecordBytes];
  FormatIntegrityRecord(static_cast<int32_t>(body.size()), sums, record);
  return body + std::string("\x46\x00", 2) + std::string(record, kRecordBytes);
}

}  // namespace kv
