#include "tools/tool_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

namespace kv {

namespace {

// ---- What a signal removes.

// The pending temporary files and the folders made for them, each as its
// folder's descriptor and its name there. The handler only reads this
// table, so it must not take a lock; a slot's name is set last and cleared
// first.
enum { kCleanupSlots = 64 };
struct CleanupSlot {
  std::atomic<bool> taken;
  std::atomic<int> dir;
  std::atomic<const char*> name;
};
CleanupSlot cleanup_slots[kCleanupSlots];
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

const int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ};

// -1 when the table is full: that name is then left to the normal way out.
int TakeSlot(int dir, const char* name) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    bool free = false;
    if (!cleanup_slots[i].taken.compare_exchange_strong(free, true)) continue;
    cleanup_slots[i].dir.store(dir);
    cleanup_slots[i].name.store(name);
    return i;
  }
  return -1;
}

void FreeSlot(int* slot) {
  if (*slot >= 0) {
    cleanup_slots[*slot].name.store(nullptr);
    cleanup_slots[*slot].taken.store(false);
  }
  *slot = -1;
}

// Async-signal-safe calls only. Files first, so that the folders are empty
// when their turn comes; SA_RESETHAND has put the default action back, and
// the signal raised again takes it once the handler returns.
void RemoveAndEnd(int sig) {
  int saved = errno;
  for (auto& slot : cleanup_slots) {
    if (const char* name = slot.name.load()) Retried([&] { return unlinkat(slot.dir.load(), name, 0); });
  }
  for (int i = kCleanupSlots - 1; i >= 0; --i) {
    if (const char* name = cleanup_slots[i].name.load())
      Retried([&] { return unlinkat(cleanup_slots[i].dir.load(), name, AT_REMOVEDIR); });
  }
  errno = saved;
  raise(sig);
}

// The cleanup signals held back while a name comes into being and into the
// table together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kCleanupSignals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// ---- Names.

std::string RandomLetters(int count) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
  return letters;
}

bool Fail(const std::string& reason, std::string* err) {
  *err = reason;
  return false;
}

bool FailSystem(std::string* err) { return Fail(SystemError(), err); }

// A descriptor of the same folder, owned apart.
int DupFolder(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// A folder that could not be opened for reading is made durable with all
// the others.
bool SyncFolder(int fd, std::string* err) {
  if (Retried([&] { return fsync(fd); }) == 0) return true;
  if (errno != EBADF) return FailSystem(err);
  sync();
  return true;
}

// A temporary name beside `name`: a long name is cut so that the
// temporary one stays a valid name.
std::string TemporaryName(const std::string& name) { return "." + name.substr(0, 200) + "." + RandomLetters(6); }

bool WriteWhole(int fd, const std::string& text) {
  std::string why;
  return WriteAll(fd, text.data(), text.size(), &why);
}

}  // namespace

const char kToolFilesNote[] =
    " Every name is taken as the installer takes it: without regard to case, the running "
    "user's or root's entry before another user's; another user's entry in a sticky folder "
    "that others may write is refused, and a link is followed only when it is the running "
    "user's or root's or stands in a folder that no other user may write. A file is written "
    "unnamed where the file system allows it, else under a temporary name that a signal "
    "ending the tool removes, with the folders it made, and is put in place only when whole.";

std::string SystemError() { return std::strerror(errno); }

int ToolExit(int code, const std::string& out, const std::string& err) {
  bool answered = WriteWhole(STDOUT_FILENO, out);
  WriteWhole(STDERR_FILENO, err);
  return answered ? code : 1;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool Resolve(int base, const std::string& path, bool follow_last, HostPlace* place, std::string* err) {
  const char* refusal = nullptr;
  if (WalkHostPath(base, path.c_str(), follow_last, place, &refusal) == kErrNone) return true;
  return Fail(refusal ? refusal : SystemError(), err);
}

void RemoveTemporariesOnSignals() {
  for (int sig : kCleanupSignals) {
    struct sigaction action = {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

bool ReadAt(int fd, int64_t offset, void* buffer, size_t count, std::string* err) {
  auto* at = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < count;) {
    ssize_t got = Retried([&] { return pread(fd, at + done, count - done, offset + static_cast<int64_t>(done)); });
    if (got < 0) return FailSystem(err);
    if (got == 0) return Fail("file shrank", err);
    done += got;
  }
  return true;
}

// A short write is followed by another, which then gives the real reason
// (a full disk, a quota, the file-size limit).
bool WriteAll(int fd, const void* buffer, size_t count, std::string* err) {
  auto* at = static_cast<const uint8_t*>(buffer);
  for (size_t done = 0; done < count;) {
    ssize_t put = Retried([&] { return write(fd, at + done, count - done); });
    if (put < 0) return FailSystem(err);
    if (put == 0) return Fail("nothing could be written", err);
    done += put;
  }
  return true;
}

bool CopyBytes(int from, int64_t offset, int64_t count, uint8_t key, int to,
               const std::string& reading, const std::string& writing, std::string* err) {
  std::vector<uint8_t> block(1 << 16);
  std::string why;
  for (int64_t done = 0; done < count;) {
    size_t ask = static_cast<size_t>(std::min<int64_t>(count - done, block.size()));
    if (!ReadAt(from, offset + done, block.data(), ask, &why)) return Fail(reading + why, err);
    for (size_t i = 0; i < ask; ++i) block[i] ^= key;
    if (!WriteAll(to, block.data(), ask, &why)) return Fail(writing + why, err);
    done += static_cast<int64_t>(ask);
  }
  return true;
}

// ---- Folders.

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

// The folder itself is never reached through a link: the walk has read
// every link on the way.
bool Folder::Open(int base, const std::string& path, const std::string& shown, std::string* err) {
  path_ = shown;
  HostPlace place;
  return Resolve(base, path, true, &place, err) && OpenWith(place.dir.get(), place.name, O_NOFOLLOW, err);
}

bool Folder::OpenMade(int base, const std::string& name, const std::string& shown,
                      std::string* err) {
  path_ = shown;
  return OpenWith(base, name, O_NOFOLLOW, err);
}

// Read access is needed to make the folder durable; a folder that may be
// searched and written but not listed is enough to work in.
bool Folder::OpenWith(int base, const std::string& path, int flags, std::string* err) {
  flags |= O_DIRECTORY | O_CLOEXEC;
  fd_ = Retried([&] { return openat(base, path.c_str(), O_RDONLY | flags); });
  if (fd_ < 0 && errno == EACCES) fd_ = Retried([&] { return openat(base, path.c_str(), O_PATH | flags); });
  return fd_ >= 0 || FailSystem(err);
}

std::string Folder::PathOf(const std::string& name) const {
  return path_ == "/" ? "/" + name : path_ + "/" + name;
}

bool Folder::Sync(std::string* err) const { return SyncFolder(fd_, err); }

// ---- Input files.

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* err) {
  HostPlace place;
  return Resolve(AT_FDCWD, path, true, &place, err) && OpenAt(place, err);
}

bool InputFile::OpenIn(const Folder& folder, std::string* name, std::string* err) {
  HostPlace place;
  if (!Resolve(folder.fd(), *name, false, &place, err)) return false;
  *name = place.name;
  return OpenAt(place, err);
}

// The last name is never followed here: a link that the walk would follow
// it has followed already, and one put there meanwhile is refused.
bool InputFile::OpenAt(const HostPlace& place, std::string* err) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
  fd_ = Retried([&] { return openat(place.dir.get(), place.name, flags); });
  missing_ = fd_ < 0 && errno == ENOENT;
  if (fd_ < 0 && errno == ELOOP) return Fail("a link", err);
  return Check(err);
}

bool InputFile::Check(std::string* err) {
  if (fd_ < 0 || Retried([&] { return fstat(fd_, &status_); }) != 0) return FailSystem(err);
  if (!S_ISREG(status_.st_mode)) return Fail("not a regular file", err);
  return true;
}

bool InputFile::SameInode(const struct stat& other) const {
  return status_.st_dev == other.st_dev && status_.st_ino == other.st_ino;
}

// ---- Pending files.

PendingFile::~PendingFile() {
  if (placed_ == kNotPlaced && fd_ >= 0 && !temp_.empty()) unlinkat(dir_, temp_.c_str(), 0);
  FreeSlot(&slot_);
  if (fd_ >= 0) close(fd_);
  if (dir_ >= 0) close(dir_);
}

bool PendingFile::Create(const Folder& folder, const std::string& name, std::string* err, Way way) {
  target_ = folder.PathOf(name);
  if (name.empty()) return Fail(std::strerror(EISDIR), err);
  HostPlace place;
  if (!Resolve(folder.fd(), name, false, &place, err)) return false;
  name_ = place.name;
  target_ = folder.PathOf(name_);
  dir_ = DupFolder(folder.fd());
  if (dir_ < 0) return FailSystem(err);
  struct stat st;
  if (TargetStatus(&st) && !S_ISREG(st.st_mode)) return Fail("not a regular file", err);
  if ((way == kUnnamedWherePossible && CreateUnnamed()) || CreateNamed()) {
    temp_path_ = folder.PathOf(temp_);
    return true;
  }
  return FailSystem(err);
}

// Only a file that can be linked later is of use: through /proc, or by
// its descriptor, which needs a capability that root holds.
bool PendingFile::CreateUnnamed() {
  fd_ = Retried([&] { return openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd_ < 0) return false;
  std::string own = "/proc/self/fd/" + std::to_string(fd_);
  if (Retried([&] { return faccessat(AT_FDCWD, own.c_str(), F_OK, 0); }) == 0 || geteuid() == 0) return true;
  close(fd_);
  fd_ = -1;
  return false;
}

bool PendingFile::CreateNamed() {
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(name_);
    SignalsHeld held;
    fd_ = Retried([&] { return openat(dir_, temp_.c_str(), flags, 0600); });
    if (fd_ >= 0) {
      slot_ = TakeSlot(dir_, temp_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  temp_.clear();
  return false;
}

bool PendingFile::LinkAs(const std::string& as) const {
  std::string own = "/proc/self/fd/" + std::to_string(fd_);
  if (Retried([&] { return linkat(AT_FDCWD, own.c_str(), dir_, as.c_str(), AT_SYMLINK_FOLLOW); }) == 0) return true;
  if (errno == EEXIST) return false;
  return Retried([&] { return linkat(fd_, "", dir_, as.c_str(), AT_EMPTY_PATH); }) == 0;
}

// The whole file gets a temporary name beside its target, from which it
// is renamed as a named one is; a signal removes that name.
bool PendingFile::NameTemporary(std::string* err) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(name_);
    SignalsHeld held;
    if (LinkAs(temp)) {
      temp_ = temp;
      temp_path_ += temp_;
      slot_ = TakeSlot(dir_, temp_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  return FailSystem(err);
}

bool PendingFile::TargetStatus(struct stat* st) const {
  return Retried([&] { return fstatat(dir_, name_.c_str(), st, AT_SYMLINK_NOFOLLOW); }) == 0;
}

void PendingFile::TakeOwner(uid_t uid, gid_t gid) {
  int taken = Retried([&] { return fchown(fd_, uid, gid); });
  (void)taken;
}

bool PendingFile::Seal(mode_t mode, std::string* err) {
  if (Retried([&] { return fchmod(fd_, mode & 0777); }) != 0 ||
      Retried([&] { return fsync(fd_); }) != 0)
    return FailSystem(err);
  return true;
}

// Whether the temporary name still holds the file behind the descriptor:
// another user who may write the folder could have put a link there.
bool PendingFile::StillOurs() const {
  struct stat mine, named;
  return Retried([&] { return fstat(fd_, &mine); }) == 0 &&
         Retried([&] { return fstatat(dir_, temp_.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Alone, a file simply replaces its target. Among others, it swaps names
// with a target that exists, so that Unplace can swap them back; a file
// system that cannot swap names gets a plain rename. An unnamed file takes
// a free target's name at once (never over another that appeared
// meanwhile), else a temporary name first.
bool PendingFile::Place(bool undoable, std::string* err) {
  struct stat st;
  bool exists = TargetStatus(&st);
  if (exists && !S_ISREG(st.st_mode)) return Fail("not a regular file", err);
  if (temp_.empty() && !exists) {
    if (LinkAs(name_)) return PlacedAs(kNew);
    if (errno != EEXIST) return FailSystem(err);
  }
  if (temp_.empty() && !NameTemporary(err)) return false;
  if (!StillOurs()) return Fail("its temporary file " + temp_path_ + " was replaced", err);
  exists = TargetStatus(&st);
  if (exists && !S_ISREG(st.st_mode)) return Fail("not a regular file", err);
  const char* from = temp_.c_str();
  const char* to = name_.c_str();
  if (undoable) {
    unsigned how = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (Retried([&] { return renameat2(dir_, from, dir_, to, how); }) == 0)
      return PlacedAs(exists ? kSwapped : kNew);
    if (errno != EINVAL) return FailSystem(err);
  }
  if (Retried([&] { return renameat(dir_, from, dir_, to); }) == 0) return PlacedAs(kReplaced);
  return FailSystem(err);
}

bool PendingFile::PlacedAs(Placed how) {
  placed_ = how;
  return true;
}

// A file placed unnamed gets a temporary name on its way back, which its
// end then removes.
void PendingFile::Unplace() {
  if (placed_ == kNew && temp_.empty()) temp_ = TemporaryName(name_);
  const char* from = temp_.c_str();
  const char* to = name_.c_str();
  if (placed_ == kNew && Retried([&] { return renameat(dir_, to, dir_, from); }) == 0)
    placed_ = kNotPlaced;
  if (placed_ == kSwapped &&
      Retried([&] { return renameat2(dir_, from, dir_, to, RENAME_EXCHANGE); }) == 0)
    placed_ = kNotPlaced;
}

// After a swap the temporary name holds the old contents.
void PendingFile::DropOld() {
  if (placed_ == kSwapped) Retried([&] { return unlinkat(dir_, temp_.c_str(), 0); });
  FreeSlot(&slot_);
}

// The folder's new entries on the disk.
bool PendingFile::SyncFolder(std::string* err) const { return kv::SyncFolder(dir_, err); }

bool PlaceAll(const std::vector<PendingFile*>& files, std::string* err) {
  size_t placed = 0;
  std::string reason;
  bool undoable = files.size() > 1;
  while (placed < files.size() && files[placed]->Place(undoable, &reason)) ++placed;
  if (placed == files.size()) {
    for (PendingFile* file : files) {
      if (!file->SyncFolder(&reason)) break;
      ++placed;
    }
  }
  if (placed < 2 * files.size()) {
    *err = files[placed % files.size()]->target() + ": " + reason;
    for (PendingFile* file : files) file->Unplace();
    return false;
  }
  for (PendingFile* file : files) file->DropOld();
  return true;
}

// ---- Made folders.

MadeFolders::~MadeFolders() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    Made& made = **it;
    Retried([&] { return unlinkat(made.parent, made.name.c_str(), AT_REMOVEDIR); });
    FreeSlot(&made.slot);
    close(made.parent);
  }
}

// One level at a time from where the path starts: a level that exists is
// opened as it stands, resolved by the rules; a level that is missing
// is made in the one above, opened there never through a link, and its
// entry made durable.
bool MadeFolders::Make(const std::string& path, Folder* folder, std::string* err) {
  bool absolute = !path.empty() && path[0] == '/';
  auto at = std::make_unique<Folder>();
  std::string shown = absolute ? "/" : ".";
  if (!at->Open(AT_FDCWD, shown, shown, err)) return false;
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string level = path.substr(start, end - start);
    start = end + 1;
    if (level.empty()) continue;
    auto next = std::make_unique<Folder>();
    std::string why;
    if (!next->Open(at->fd(), level, at->PathOf(level), &why)) {
      if (errno != ENOENT) return Fail(why, err);
      if (!MakeLevel(*at, level, err) || !next->OpenMade(at->fd(), level, at->PathOf(level), err))
        return false;
    }
    at = std::move(next);
  }
  return folder->Open(at->fd(), ".", path, err);
}

// A level that someone else made meanwhile is theirs: it is used, never
// removed.
bool MadeFolders::MakeLevel(const Folder& parent, const std::string& name, std::string* err) {
  SignalsHeld held;
  if (Retried([&] { return mkdirat(parent.fd(), name.c_str(), 0777); }) != 0)
    return errno == EEXIST || FailSystem(err);
  int dir = DupFolder(parent.fd());
  if (dir < 0) return FailSystem(err);
  // The table keeps a pointer to the name: it must not move.
  made_.push_back(std::make_unique<Made>(Made{dir, name, -1}));
  made_.back()->slot = TakeSlot(dir, made_.back()->name.c_str());
  return parent.Sync(err);
}

void MadeFolders::Keep() {
  for (auto& made : made_) {
    FreeSlot(&made->slot);
    close(made->parent);
  }
  made_.clear();
}

}  // namespace kv
