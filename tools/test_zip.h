// Test support: ZIP archives written byte by byte, so that a test decides
// every field. Entries are stored; a streamed entry has its sizes and check
// value in a data descriptor behind its data, as a writer that cannot seek
// leaves them. Bytes in front of the archive (a self-extracting archive's
// program) are counted by its offsets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct ZipEntry {
  std::string name, data;
};

struct ZipLayout {
  std::string prefix;
  bool streamed = false;
  std::string comment;
};

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return ~crc;
}

inline void PutLe(std::string* to, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to->push_back(static_cast<char>(value >> 8 * i));
}

// Signature, version 2.0, flags, method 0 (stored), time and date 0.
inline void PutEntryHead(std::string* to, const char* signature, bool central, bool streamed) {
  *to += signature;
  if (central) PutLe(to, 20, 2);
  PutLe(to, 20, 2);
  PutLe(to, streamed ? 8 : 0, 2);
  PutLe(to, 0, 2);
  PutLe(to, 0, 4);
}

inline void PutSizes(std::string* to, const ZipEntry& entry) {
  PutLe(to, Crc32(entry.data), 4);
  PutLe(to, static_cast<uint32_t>(entry.data.size()), 4);
  PutLe(to, static_cast<uint32_t>(entry.data.size()), 4);
}

inline std::string ZipArchive(const std::vector<ZipEntry>& entries, const ZipLayout& layout = {}) {
  std::string zip = layout.prefix, central;
  for (const ZipEntry& entry : entries) {
    uint32_t offset = static_cast<uint32_t>(zip.size());
    PutEntryHead(&zip, "PK\x03\x04", false, layout.streamed);
    if (layout.streamed) zip += std::string(12, '\0');
    else PutSizes(&zip, entry);
    PutLe(&zip, static_cast<uint32_t>(entry.name.size()), 2);
    PutLe(&zip, 0, 2);
    zip += entry.name + entry.data;
    if (layout.streamed) {
      zip += "PK\x07\x08";
      PutSizes(&zip, entry);
    }
    PutEntryHead(&central, "PK\x01\x02", true, layout.streamed);
    PutSizes(&central, entry);
    PutLe(&central, static_cast<uint32_t>(entry.name.size()), 2);
    central += std::string(12, '\0');  // extra, comment, disk, attributes
    PutLe(&central, offset, 4);
    central += entry.name;
  }
  uint32_t central_at = static_cast<uint32_t>(zip.size());
  zip += central + std::string("PK\x05\x06\0\0\0\0", 8);
  PutLe(&zip, static_cast<uint32_t>(entries.size()), 2);
  PutLe(&zip, static_cast<uint32_t>(entries.size()), 2);
  PutLe(&zip, static_cast<uint32_t>(central.size()), 4);
  PutLe(&zip, central_at, 4);
  PutLe(&zip, static_cast<uint32_t>(layout.comment.size()), 2);
  return zip + layout.comment;
}

}  // namespace kv
