// Where a ZIP archive ends: its end-of-central-directory record, found from
// the end of the file. The archive is hostile input, so nothing in it is
// believed before it has been checked against the file.
#pragma once
#include <cstdint>
#include <string>

namespace kv {

struct ZipEnd {
  int64_t comment_length_at;  // the record's 2-byte comment length field
  uint16_t comment_length;    // the comment follows, up to the end of the file
  uint64_t entries;
};

// The one end record whose comment runs exactly to the end of the file and
// whose central directory lies right before it (or before the ZIP64 end
// records that it points to), with any number of bytes in front of the
// archive, as a self-extracting archive has. None, or more than one that
// fits, is refused: "not a ZIP archive ...", or "cannot be read: ...".
bool FindZipEnd(int fd, int64_t size, ZipEnd* end, std::string* err);

}  // namespace kv
