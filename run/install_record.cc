#include "run/install_record.h"

#include "platform/platform.h"
#include "run/run_state.h"

namespace kv {

namespace {

const char kRecordName[] = "KVARREL.INS";
// The new record's name until it is whole and on the disk.
const char kNewRecordName[] = "KVARREL.IN$";
// Two lines of at most 255 characters and their ends fit many times over:
// what lies beyond is never read, so a record of gigabytes costs nothing.
enum : int32_t { kRecordReadLimit = 4096 };

// A plain text reader over a handle: lines end at CR (an LF right after it
// is skipped, an LF alone belongs to the line), Ctrl-Z ends the file.
class TextReader {
 public:
  explicit TextReader(int16_t handle) : handle_(handle) {}

  bool AtEnd() {
    int c = Peek();
    return c < 0 || c == 26;
  }

  // Reads to the end of the line, keeping the first 255 characters, and
  // moves to the start of the next line.
  PStr ReadLine() {
    PStr line;
    line.len = 0;
    for (int c = Peek(); c >= 0 && c != 13 && c != 26; c = Peek()) {
      AppendChar(&line, static_cast<char>(c));
      ++pos_;
    }
    if (Peek() == 13) {
      ++pos_;
      if (Peek() == 10) ++pos_;
    }
    return line;
  }

 private:
  // A read that gives nothing ends the file for good: a later one that
  // succeeded would start over and shift the lines.
  int Peek() {
    if (ended_) return -1;
    if (pos_ == count_) {
      int32_t left = kRecordReadLimit - taken_;
      count_ = left <= 0 ? 0 : os.handles->Read(handle_, left < int32_t{sizeof buffer_} ? left : sizeof buffer_, buffer_);
      taken_ += count_;
      pos_ = 0;
      ended_ = count_ == 0;
      if (ended_) return -1;
    }
    return buffer_[pos_];
  }

  int16_t handle_;
  uint8_t buffer_[512];
  uint16_t pos_ = 0, count_ = 0;
  int32_t taken_ = 0;  // bytes read from the file so far
  bool ended_ = false;
};

bool WriteLine(int16_t handle, const PStr& line) {
  static const uint8_t kLineEnd[2] = {13, 10};
  return os.handles->Write(handle, line.len, reinterpret_cast<const uint8_t*>(line.s)) == line.len &&
         os.handles->Write(handle, 2, kLineEnd) == 2;
}

// The new record, whole, under its temporary name.
bool WriteNewRecord(const PStr& name) {
  int16_t handle = os.handles->CreateOwnerWritable(name);
  if (handle < 0) return false;
  bool whole = WriteLine(handle, ReleaseDir) && WriteLine(handle, TargetDir) && os.handles->Commit(handle) == kErrNone;
  os.handles->Close(handle);
  return whole;
}

}  // namespace

void ReadInstallRecord() {
  int16_t handle = os.handles->Open(Str(kRecordName), kOpenReadNoLink);
  if (handle < 0) return;
  TextReader reader(handle);
  if (!reader.AtEnd()) ReleaseDir = reader.ReadLine();
  if (!reader.AtEnd()) TargetDir = reader.ReadLine();
  os.handles->Close(handle);
}

// The old record goes only when the new one is on the disk: a failure at
// any step leaves the old one as it was.
bool WriteInstallRecord() {
  PStr name = Str(kNewRecordName);
  return PutInPlace(WriteNewRecord(name), name, Str(kRecordName));
}

}  // namespace kv
