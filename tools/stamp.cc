#include "tools/stamp.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "integrity/check_sums.h"
#include "package/handles.h"
#include "platform/cp437.h"
#include "platform/host_dos.h"
#include "platform/platform.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

const char kUsage[] =
    "usage: kvstamp stamp ARCHIVE\n"
    "       kvstamp check ARCHIVE\n";

// The comment's length field stands right before the record.
const int64_t kTailBytes = kRecordBytes + 2;

// The host DOS services for one piece of work; what was installed before
// comes back after. The tool has no screen: the gauge fills a buffer that
// nobody shows.
class HostServices {
 public:
  HostServices() : saved_(os), dos_(0, nullptr) {
    InstallHostDos(&dos_);
    KitInit();
  }
  ~HostServices() { os = saved_; }

 private:
  Platform saved_;
  HostDos dos_;
};

// The DOS spelling of a host path: its UTF-8 in code page 437, case kept.
bool DosPathOf(const std::string& host, PStr* dos) {
  std::string out;
  for (size_t i = 0; i < host.size();) {
    uint32_t code_point;
    int taken = DecodeUtf8(host.data() + i, static_cast<int>(host.size() - i), &code_point);
    if (taken <= 0) return false;
    uint8_t c = code_point < 0x80 ? static_cast<uint8_t>(code_point) : UnicodeToCp437(code_point);
    if (c == 0) return false;
    out += static_cast<char>(c);
    i += taken;
  }
  if (out.size() > 255) return false;
  *dos = Str(out.data(), static_cast<int>(out.size()));
  return true;
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  *bytes = text.str();
  return true;
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct Original {
  std::string path;  // resolved, with its links followed
  std::string bytes;
  struct stat st;
};

StampFailure ReadOriginal(const std::string& name, Original* original) {
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved) || stat(resolved, &original->st) != 0)
    return "cannot be read: " + std::string(strerror(errno));
  if (!S_ISREG(original->st.st_mode)) return "cannot be read: not a regular file";
  original->path = resolved;
  if (!ReadWhole(original->path, &original->bytes))
    return "cannot be read: " + std::string(strerror(errno));
  // Read-only as DOS sees it: no write permission bit, even for root.
  if ((original->st.st_mode & 0222) == 0 || access(resolved, W_OK) != 0)
    return "cannot be written: read-only";
  return "";
}

StampFailure CheckZip(const Original& original) {
  int code = 0;
  const std::string& path = original.path;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) return "not a ZIP archive";
    return "cannot be read: " + ZipErrorText(code);
  }
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  zip_discard(zip);
  // The library removes an archive without files instead of writing it.
  if (entries <= 0) return "not stamped: the archive holds no files";
  return "";
}

// A copy beside the archive, removed again unless it took the archive's place.
class Copy {
 public:
  ~Copy() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  StampFailure Make(const Original& original) {
    std::string name = original.path.substr(0, original.path.rfind('/') + 1) + ".kvstamp-XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) return "cannot be written: no copy beside it: " + std::string(strerror(errno));
    path_ = name;
    const std::string& bytes = original.bytes;
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    int saved_errno = errno;
    if (close(fd) != 0 || !written)
      return "cannot be written: " + std::string(strerror(saved_errno));
    return "";
  }

  // The archive's mode and owner, then its place.
  StampFailure Replace(const Original& original) {
    chmod(path_.c_str(), original.st.st_mode & 07777);
    // Fails for someone else's file in a writable directory: it becomes ours.
    int owned = chown(path_.c_str(), original.st.st_uid, original.st.st_gid);
    (void)owned;
    if (rename(path_.c_str(), original.path.c_str()) != 0)
      return "cannot be written: " + std::string(strerror(errno));
    path_.clear();
    return "";
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

StampFailure SetComment(const std::string& path, const char record[kRecordBytes]) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &code);
  if (!zip) return "cannot be rewritten: " + ZipErrorText(code);
  if (zip_set_archive_comment(zip, record, kRecordBytes) == 0 && zip_close(zip) == 0) return "";
  std::string text = zip_strerror(zip);
  zip_discard(zip);
  return "cannot be written: " + text;
}

// The size of the file, once it ends in the comment length field and `record`.
StampFailure StampedSize(const std::string& path, const char record[kRecordBytes], int64_t* size) {
  std::string bytes;
  if (!ReadWhole(path, &bytes)) return "cannot be read back: " + std::string(strerror(errno));
  *size = static_cast<int64_t>(bytes.size());
  std::string tail = std::string("\x46\x00", 2) + std::string(record, kRecordBytes);
  if (*size < kTailBytes || bytes.compare(bytes.size() - kTailBytes, kTailBytes, tail) != 0)
    return "the comment did not come to stand at the end of the file";
  return "";
}

// The sums by the installer's own loop, over the host file.
bool SumsOf(const std::string& path, int32_t covered, CheckSums* sums) {
  PStr dos;
  if (!DosPathOf(path, &dos)) return false;
  HostServices host;
  int16_t handle = OpenHandle(dos);
  if (handle < 0) return false;
  ComputeCheckSums(handle, covered, sums);
  CloseHandle(handle);
  return true;
}

// A placeholder of the record's length fixes the file's final size; then
// the real record, of the same length, takes its place.
StampFailure StampCopy(const std::string& path) {
  char record[kRecordBytes];
  FormatIntegrityRecord(0, CheckSums{}, record);
  int64_t size = 0;
  StampFailure failure = SetComment(path, record);
  if (failure.empty()) failure = StampedSize(path, record, &size);
  if (!failure.empty()) return failure;
  int64_t covered = size - kTailBytes;
  if (covered > kMaxRecordCovered)
    return "too large: the record covers at most " + std::to_string(kMaxRecordCovered) +
           " bytes, this archive needs " + std::to_string(covered);
  CheckSums sums;
  if (!SumsOf(path, static_cast<int32_t>(covered), &sums))
    return "cannot be read through the DOS services";
  FormatIntegrityRecord(static_cast<int32_t>(covered), sums, record);
  int64_t stamped_size = 0;
  failure = SetComment(path, record);
  if (failure.empty()) failure = StampedSize(path, record, &stamped_size);
  if (failure.empty() && stamped_size != size) failure = "the size changed with the record";
  if (failure.empty() && !ArchivePasses(path))
    failure = "the stamped archive does not pass the check";
  return failure;
}

StampFailure Stamp(const std::string& name) {
  Original original;
  StampFailure failure = ReadOriginal(name, &original);
  if (failure.empty()) failure = CheckZip(original);
  Copy copy;
  if (failure.empty()) failure = copy.Make(original);
  if (failure.empty()) failure = StampCopy(copy.path());
  if (failure.empty()) failure = copy.Replace(original);
  return failure;
}

}  // namespace

StampFailure StampArchive(const std::string& archive) {
  StampFailure failure = Stamp(archive);
  return failure.empty() ? failure : archive + ": " + failure;
}

bool ArchivePasses(const std::string& archive) {
  char resolved[PATH_MAX];
  struct stat st;
  PStr dos;
  if (!realpath(archive.c_str(), resolved) || stat(resolved, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size > INT32_MAX || !DosPathOf(resolved, &dos)) return false;
  HostServices host;
  return CheckReleaseArchive(dos, static_cast<int32_t>(st.st_size));
}

int KvstampMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string command = argc == 3 ? argv[1] : "";
  if (command == "stamp") {
    StampFailure failure = StampArchive(argv[2]);
    if (failure.empty()) return 0;
    err << "kvstamp: " << failure << "\n";
    return 1;
  }
  if (command == "check") {
    bool pass = ArchivePasses(argv[2]);
    out << (pass ? "pass" : "fail") << "\n";
    return pass ? 0 : 1;
  }
  err << kUsage;
  return 2;
}

}  // namespace kv
