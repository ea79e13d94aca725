#include "tools/stamp.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "integrity/check_sums.h"
#include "platform/platform.h"
#include "textui/screen_kit.h"
#include "tools/tool_files.h"
#include "tools/tool_handles.h"
#include "tools/tool_help.h"
#include "tools/zip_end.h"

namespace kv {
namespace {

// The comment's length field stands right before the record.
const char kRecordLength[2] = {kRecordBytes, 0};
const int64_t kTailBytes = kRecordBytes + 2;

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

// The archive where it stands: its folder opened once, the file opened in
// it never through a link, and every later step relative to that folder.
struct Original {
  std::unique_ptr<Folder> folder;
  std::string name;
  InputFile file;
};

// A link that the user named is followed by the walk, one step at a time
// from the folder that holds it, so that the stamped copy takes the place of
// the file and not of a link to it.
bool OpenOriginal(const std::string& path, Original* original, std::string* err) {
  HostPlace place;
  std::string why;
  auto folder = std::make_unique<Folder>();
  if (!Resolve(AT_FDCWD, path, true, &place, &why) ||
      !folder->Open(place.dir.get(), ".", FolderOf(path), &why))
    return Refuse("cannot be read: " + why, err);
  original->name = place.name;
  if (!original->file.OpenIn(*folder, &original->name, &why)) return Refuse("cannot be read: " + why, err);
  original->folder = std::move(folder);
  // Read-only as DOS sees it: no write permission bit, even for root.
  const char* name = original->name.c_str();
  if ((original->file.status().st_mode & 0222) == 0 ||
      Retried([&] { return faccessat(original->folder->fd(), name, W_OK, 0); }) != 0)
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
// rename in the archive's folder is the one step by name. The copy gets the
// archive's permissions, never a set-ID bit: handed to the archive's owner,
// it must not run as whoever stamped it. (The sticky bit means nothing on a
// file, and goes too.)
bool Replace(const Original& original, PendingFile* copy, std::string* err) {
  const struct stat& st = original.file.status();
  copy->TakeOwner(st.st_uid, st.st_gid);
  std::string why;
  if (!copy->Seal(st.st_mode & 0777, &why) || !PlaceAll({copy}, &why))
    return Refuse("cannot be written: " + why, err);
  return true;
}

bool Stamp(const std::string& name, std::string* err) {
  std::string why;
  Original original;
  ZipEnd end;
  if (!OpenOriginal(name, &original, err) ||
      !FindZipEnd(original.file.fd(), original.file.size(), &end, err) || !CanCover(end, err))
    return false;
  int32_t covered = static_cast<int32_t>(end.comment_length_at);
  PendingFile copy;
  if (!copy.Create(*original.folder, original.name, &why))
    return Refuse("cannot be written: no copy beside it: " + why, err);
  return WriteStamped(original.file, covered, copy, err) && CheckCopy(copy, covered, err) &&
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
      "installer does." + std::string(kToolFilesNote),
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
