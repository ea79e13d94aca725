#include "tools/stamp.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "integrity/check_sums.h"
#include "platform/platform.h"
#include "textui/screen_kit.h"
#include "tools/tool_files.h"
#include "tools/tool_help.h"
#include "tools/zip_end.h"

namespace kv {
namespace {

// The comment's length field stands right before the record.
const char kRecordLength[2] = {kRecordBytes, 0};
const int64_t kTailBytes = kRecordBytes + 2;

// The installer's handle services over one file that the tool opened. The
// handle is not the descriptor: the test counts handle 0 as a failed open,
// and the descriptor is 0 when standard input was closed.
class OneFileHandles : public Handles {
 public:
  enum { kHandle = 5 };
  explicit OneFileHandles(int fd) : fd_(fd) {}

  int16_t Open(const PStr&, OpenMode) override {
    position_ = 0;
    return kHandle;
  }
  int16_t Create(const PStr&) override { return -kErrAccessDenied; }
  void Close(int16_t) override {}
  void Seek(int16_t, int32_t position) override { position_ = position; }
  uint16_t Read(int16_t, uint16_t count, uint8_t* buffer) override {
    ssize_t got;
    do got = pread(fd_, buffer, count, position_);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    position_ += got;
    return static_cast<uint16_t>(got);
  }
  uint16_t Write(int16_t, uint16_t, const uint8_t*) override { return 0; }
  DosError Commit(int16_t) override { return kErrNone; }  // nothing is written

 private:
  int fd_;
  int64_t position_ = 0;
};

// The installer's services for one piece of work on `fd`; what was
// installed before comes back after. The tool has no screen: the gauge
// fills a buffer that nobody shows.
class CheckServices {
 public:
  explicit CheckServices(int fd) : saved_(os), handles_(fd) {
    os.handles = &handles_;
    KitInit();
  }
  ~CheckServices() { os = saved_; }

 private:
  Platform saved_;
  OneFileHandles handles_;
};

bool PassesCheck(int fd, int64_t size) {
  if (size > INT32_MAX) return false;
  CheckServices services(fd);
  // The handles serve the one file whatever it is called.
  return CheckReleaseArchive(Str("KV-1070Z.ZIP"), static_cast<int32_t>(size));
}

// The sums by the installer's own loop.
CheckSums SumsOf(int fd, int32_t covered) {
  CheckServices services(fd);
  CheckSums sums;
  ComputeCheckSums(OneFileHandles::kHandle, covered, &sums);
  return sums;
}

bool Refuse(const std::string& why, std::string* err) {
  *err = why;
  return false;
}

// The archive itself, its links followed, so that the stamped copy takes
// the place of the file and not of a link to it.
bool OpenOriginal(const std::string& name, std::string* path, InputFile* original,
                  std::string* err) {
  char resolved[PATH_MAX];
  std::string why;
  if (!realpath(name.c_str(), resolved)) return Refuse("cannot be read: " + SystemError(), err);
  *path = resolved;
  if (!original->Open(*path, &why)) return Refuse("cannot be read: " + why, err);
  // Read-only as DOS sees it: no write permission bit, even for root.
  if ((original->status().st_mode & 0222) == 0 || access(resolved, W_OK) != 0)
    return Refuse("cannot be written: read-only", err);
  return true;
}

// The record covers everything before the comment's length field.
bool CanCover(const ZipEnd& end, std::string* err) {
  if (end.entries == 0) return Refuse("not stamped: the archive holds no files", err);
  if (end.comment_length_at > kMaxRecordCovered)
    return Refuse("too large: the record covers at most " + std::to_string(kMaxRecordCovered) +
                      " bytes, this archive needs " + std::to_string(end.comment_length_at),
                  err);
  return true;
}

// The covered bytes as they are, then the length field and the record.
bool WriteStamped(const InputFile& original, int32_t covered, const PendingFile& copy,
                  std::string* err) {
  if (!CopyBytes(original.fd(), 0, covered, 0, copy.fd(), "cannot be read: ",
                 "cannot be written: ", err))
    return false;
  char tail[kTailBytes];
  std::copy(kRecordLength, kRecordLength + 2, tail);
  FormatIntegrityRecord(covered, SumsOf(copy.fd(), covered), tail + 2);
  std::string why;
  if (!WriteAll(copy.fd(), tail, kTailBytes, &why)) return Refuse("cannot be written: " + why, err);
  return true;
}

// The copy read back: a ZIP archive that ends in the record, and passes.
bool CheckCopy(const PendingFile& copy, int32_t covered, std::string* err) {
  ZipEnd end;
  std::string why;
  if (!FindZipEnd(copy.fd(), covered + kTailBytes, &end, &why) ||
      end.comment_length_at != covered || end.comment_length != kRecordBytes)
    return Refuse("the comment did not come to stand at the end of the file", err);
  if (!PassesCheck(copy.fd(), covered + kTailBytes))
    return Refuse("the stamped archive does not pass the check", err);
  return true;
}

// From the check on, the copy is reached through its descriptor alone; the
// rename is the one step by name.
bool Replace(const InputFile& original, PendingFile* copy, std::string* err) {
  const struct stat& st = original.status();
  copy->TakeOwner(st.st_uid, st.st_gid);
  std::string why;
  if (!copy->Seal(st.st_mode & 07777, &why) || !PlaceAll({copy}, &why))
    return Refuse("cannot be written: " + why, err);
  return true;
}

bool Stamp(const std::string& name, std::string* err) {
  std::string path, why;
  InputFile original;
  ZipEnd end;
  if (!OpenOriginal(name, &path, &original, err) ||
      !FindZipEnd(original.fd(), original.size(), &end, err) || !CanCover(end, err))
    return false;
  int32_t covered = static_cast<int32_t>(end.comment_length_at);
  PendingFile copy;
  if (!copy.Create(path, &why)) return Refuse("cannot be written: no copy beside it: " + why, err);
  return WriteStamped(original, covered, copy, err) && CheckCopy(copy, covered, err) &&
         Replace(original, &copy, err);
}

}  // namespace

bool StampArchive(const std::string& archive, std::string* err) {
  if (Stamp(archive, err)) return true;
  *err = archive + ": " + *err;
  return false;
}

bool ArchivePasses(const std::string& archive) {
  InputFile file;
  std::string why;
  return file.Open(archive, &why) && PassesCheck(file.fd(), file.size());
}

int KvstampMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  static const Tool kKvstamp = {
      "kvstamp",
      "Stamps the K'Varrel release archive with its integrity record, written as the archive's "
      "ZIP comment so that the archive stays a valid ZIP file, and tests an archive as the "
      "installer does.",
      {{"stamp", "ARCHIVE",
        "Make the record the comment of ARCHIVE: its last " + std::to_string(kRecordBytes) +
            " bytes, with the comment's length field before them, covering the bytes before "
            "that field, at most " + std::to_string(kMaxRecordCovered) +
            " of them. Only the comment and its length change; a stamped archive gets a new "
            "record. On any refusal ARCHIVE is left byte for byte as it was.",
        [](const char* const* a, std::ostream&, std::string* e) { return StampArchive(a[0], e); }},
       {"check", "ARCHIVE", "Test ARCHIVE as the installer does and print \"pass\" or \"fail\".",
        [](const char* const* a, std::ostream& o, std::string*) {
          bool pass = ArchivePasses(a[0]);
          o << (pass ? "pass" : "fail") << "\n";
          return pass;
        }}},
      "The work was done; a checked archive passes.",
      "The work was refused, with the reason in one line on standard error; or a checked "
      "archive fails.",
  };
  return RunTool(kKvstamp, argc, argv, out, err);
}

}  // namespace kv
