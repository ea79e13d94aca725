// The host works on what it opened: folders renamed or swapped around it,
// case twins and entries of other users in shared folders, names it cannot
// show, files that free less than their size, writes and seeks that fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_dos_fixture.h"

namespace kv {
namespace {

using namespace testing_host;

const uid_t kOther = 65534;  // another local user

bool Made(const std::string& dir, const std::string& name) {
  struct stat st;
  return lstat((dir + "/" + name).c_str(), &st) == 0;
}

void MakeFile(HostDos& dos, const std::string& name) {
  int16_t h = dos.Create(P(name));
  ASSERT_GE(h, 0) << name;
  dos.Close(h);
}

TEST_F(HostDosTest, AcceptedDirectoryKeepsEveryOperationWhateverIsRenamedAroundIt) {
  fs::create_directories(At("S/KV"));
  ASSERT_EQ(dos_.ChangeDir(P(DosForm(At("S/KV")))), kErrNone);
  // Another user moves the folder away and puts a new one in its place.
  fs::rename(At("S"), At("MOVED"));
  fs::create_directories(At("S/KV"));
  WriteFile(At("MOVED/KV/OLD.DAT"), "old");

  MakeFile(dos_, "KV.EXE");
  EXPECT_EQ(dos_.Rename(P("KV.EXE"), P("KVNL.AUT")), kErrNone);
  EXPECT_EQ(dos_.Delete(P("OLD.DAT")), kErrNone);
  fs::create_directories(At("MOVED/KV/SUB"));
  MakeFile(dos_, "SUB\\KVHELP.TXT");
  FoundFile found;
  EXPECT_EQ(dos_.FindFirst(P("KVNL.AUT"), kAttrArchive, &found), kErrNone);

  EXPECT_TRUE(Made(At("MOVED/KV"), "KVNL.AUT"));
  EXPECT_FALSE(Made(At("MOVED/KV"), "OLD.DAT"));
  EXPECT_TRUE(Made(At("MOVED/KV/SUB"), "KVHELP.TXT"));
  EXPECT_TRUE(fs::is_empty(At("S/KV")));
  EXPECT_EQ(fs::current_path(), fs::path(At("MOVED/KV")));  // children run there too
}

// The creation test makes a file and deletes it at once: the delete goes to
// the directory the file was made in, even when a parent was swapped in
// between, and never removes the file of that name in the new parent.
TEST_F(HostDosTest, AFileJustMadeIsDeletedWhereItWasMade) {
  fs::create_directories(At("p/kv"));
  int16_t h = dos_.Create(P("P\\KV\\TE$T.$$$"));
  ASSERT_GE(h, 0);
  dos_.Close(h);
  fs::rename(At("p"), At("aside"));
  fs::create_directories(At("p/kv"));
  WriteFile(At("p/kv/TE$T.$$$"), "theirs");
  EXPECT_EQ(dos_.Delete(P("P\\KV\\TE$T.$$$")), kErrNone);
  EXPECT_FALSE(Made(At("aside/kv"), "TE$T.$$$"));
  EXPECT_EQ(ReadFile(At("p/kv/TE$T.$$$")), "theirs");
  // Once deleted, the name is looked up as any other.
  EXPECT_EQ(dos_.Delete(P("P\\KV\\TE$T.$$$")), kErrNone);
  EXPECT_FALSE(Made(At("p/kv"), "TE$T.$$$"));
}

TEST_F(HostDosTest, ReportedDirectoryResolvesToItselfAfterARename) {
  fs::create_directories(At("dl"));
  WriteFile(At("dl/KV-1070Z.ZIP"), "the archive");
  ASSERT_EQ(dos_.ChangeDir(P(DosForm(At("dl")))), kErrNone);
  PStr here = dos_.CurrentDir();
  fs::rename(At("dl"), At("gone"));
  fs::create_directories(At("dl"));
  FoundFile found;
  EXPECT_EQ(dos_.FindFirst(P(S(here) + "\\KV-1070Z.ZIP"), kAttrArchive, &found), kErrNone);
  MakeFile(dos_, S(here) + "\\KVARREL.INS");
  EXPECT_TRUE(Made(At("gone"), "KVARREL.INS"));
  EXPECT_FALSE(Made(At("dl"), "KVARREL.INS"));
}

// A directory that is no longer one is refused, and the current one stays.
TEST_F(HostDosTest, ChangingIntoWhatIsNotADirectoryFailsAndChangesNothing) {
  WriteFile(At("KV"), "a file where the folder was");
  fs::create_directories(At("EMPTY"));
  symlink(At("KV").c_str(), At("LINK").c_str());
  for (const char* name : {"KV", "LINK", "MISSING", "KV\\SUB"}) {
    EXPECT_EQ(dos_.ChangeDir(P(DosForm(At(name)))), kErrPathNotFound) << name;
    EXPECT_EQ(fs::current_path(), fs::path(dir_)) << name;
  }
  MakeFile(dos_, "HERE.TXT");
  EXPECT_TRUE(Made(dir_, "HERE.TXT"));
}

// What the field shows is the name that is used: a control code (a NUL
// among them) would show as a blank while the host cut the name there.
TEST_F(HostDosTest, NamesWithControlCodesAreInvalid) {
  fs::create_directories(At("KV"));
  for (std::string name : {std::string("KV\0X", 4), std::string("K\x01V"), std::string("KV\\A\x7F"),
                           std::string("KV\x1B")}) {
    EXPECT_EQ(dos_.Create(P(name)), -kErrPathNotFound) << name;
    EXPECT_EQ(dos_.ChangeDir(P(name)), kErrPathNotFound) << name;
    EXPECT_EQ(dos_.MakeDir(P(name)), kErrPathNotFound) << name;
  }
  EXPECT_EQ(fs::current_path(), fs::path(dir_));
  EXPECT_TRUE(fs::is_empty(At("KV")));
}

// Deleting frees what the file holds on the disk: a sparse file little, a
// file with a second name or a link nothing.
TEST_F(HostDosTest, FreedByDeleteCountsWhatDeletingGivesBack) {
  WriteFile(At("WHOLE.EXE"), std::string(5000, 'x'));
  int fd = open(At("SPARSE.EXE").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, int64_t{2} << 30), 0);
  close(fd);
  WriteFile(At("TWICE.EXE"), std::string(5000, 'x'));
  link(At("TWICE.EXE").c_str(), At("AGAIN.EXE").c_str());
  symlink(At("WHOLE.EXE").c_str(), At("LINK.EXE").c_str());
  EXPECT_EQ(dos_.FreedByDelete(P("WHOLE.EXE")), 5000);
  EXPECT_LT(dos_.FreedByDelete(P("SPARSE.EXE")), 65536);
  EXPECT_EQ(dos_.FreedByDelete(P("TWICE.EXE")), 0);
  EXPECT_EQ(dos_.FreedByDelete(P("LINK.EXE")), 0);
  EXPECT_EQ(dos_.FreedByDelete(P("NONE.EXE")), 0);
}

// Gathered writes: a file that the host refused part of is told at the
// commit, however many writes were taken before.
TEST_F(HostDosTest, ARefusedGatheredWriteFailsTheFileAtTheLatestAtCommit) {
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct sigaction saved_xfsz;
  sigaction(SIGXFSZ, nullptr, &saved_xfsz);
  TakeHostDefaults();  // a limit makes writes fall short
  struct rlimit limit = saved;
  limit.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  const std::string block(16384, 'b');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
  int16_t small = dos_.Create(P("SMALL.DAT")), big = dos_.Create(P("BIG.DAT"));
  ASSERT_GE(small, 0);
  ASSERT_GE(big, 0);
  EXPECT_EQ(dos_.Write(small, 100, bytes), 100);
  EXPECT_EQ(dos_.Commit(small), kErrNone);
  dos_.Close(small);
  int written = 0;
  for (int i = 0; i < 4; ++i) written += dos_.Write(big, 16384, bytes);
  DosError committed = dos_.Commit(big);
  EXPECT_EQ(dos_.Write(big, 16384, bytes), 0);  // the file stays failed
  dos_.Close(big);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &saved_xfsz, nullptr);

  EXPECT_EQ(committed, kErrAccessDenied);
  EXPECT_GT(written, 0);
  EXPECT_EQ(ReadFile(At("SMALL.DAT")), block.substr(0, 100));
  EXPECT_LT(fs::file_size(At("BIG.DAT")), 4u * 16384);
}

// Bytes read after a failed seek would come from the wrong place.
TEST_F(HostDosTest, AFailedSeekFailsTheReadAfterIt) {
  WriteFile(At("A.DAT"), "0123456789");
  int16_t h = dos_.Open(P("A.DAT"), kOpenRead);
  ASSERT_GE(h, 0);
  uint8_t buffer[4];
  const uint8_t* view;
  dos_.Seek(h, -5);
  EXPECT_EQ(dos_.Read(h, 4, buffer), 0);
  EXPECT_EQ(dos_.ReadView(h, 4, buffer, &view), 0);
  dos_.Seek(h, 6);
  ASSERT_EQ(dos_.Read(h, 4, buffer), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "6789");
  dos_.Close(h);
}

TEST_F(HostDosTest, DiskResetSucceedsOnceWhatWasWrittenIsSynced) {
  MakeFile(dos_, "KV.EXE");
  EXPECT_EQ(dos_.DiskReset(), kErrNone);
}

// Descriptors taken until `free` are left, given back when it goes.
class Exhausted {
 public:
  explicit Exhausted(int free) {
    // A low limit, so that taking every descriptor is quick.
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &low);
    int fd;
    while ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) taken_.push_back(fd);
    for (int i = 0; i < free && !taken_.empty(); ++i) {
      close(taken_.back());
      taken_.pop_back();
    }
  }
  ~Exhausted() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_;
  std::vector<int> taken_;
};

// Out of descriptors, every look-up fails with too many open files (4) or
// works: an existing file is never missing, an existing folder never
// absent, whatever the spelling and however few descriptors are left.
TEST_F(HostDosTest, OutOfDescriptorsIsTooManyOpenFilesNeverAMissingName) {
  fs::create_directories(At("sub/deeper"));
  WriteFile(At("sub/file"), "x");
  struct Case {
    const char* what;
    std::function<int(HostDos&)> operation;  // 0 or a DOS error
  } cases[] = {
      {"open", [](HostDos& dos) {
         int16_t h = dos.Open(P("SUB\\FILE"), kOpenRead);
         if (h >= 0) dos.Close(h);
         return h < 0 ? -h : 0;
       }},
      {"find", [](HostDos& dos) {
         FoundFile found;
         return static_cast<int>(dos.FindFirst(P("SUB\\FILE"), kAttrArchive, &found));
       }},
      {"create", [](HostDos& dos) {
         int16_t h = dos.Create(P("SUB\\DEEPER\\NEW"));
         if (h >= 0) dos.Close(h);
         return h < 0 ? -h : 0;
       }},
      {"make a folder", [](HostDos& dos) {
         int e = dos.MakeDir(P("SUB\\DEEPER\\MADE"));
         return e == kErrNone || e == kErrAccessDenied ? 0 : e;  // made before, or now
       }},
      {"change into", [](HostDos& dos) {
         return static_cast<int>(dos.ChangeDir(P("SUB\\DEEPER")));
       }},
  };
  for (const Case& c : cases) {
    for (int free = 0; free <= 4; ++free) {
      HostDos dos(0, nullptr);
      int result;
      {
        Exhausted exhausted(free);
        result = c.operation(dos);
      }
      fs::current_path(dir_);
      EXPECT_TRUE(result == 0 || result == kErrTooManyOpenFiles) << c.what << " with " << free << " free: " << result;
    }
    HostDos dos(0, nullptr);
    EXPECT_EQ(c.operation(dos), 0) << c.what << " with descriptors enough";
    fs::current_path(dir_);
  }
}

// What `run` returns, run in a child process as another user; -1 when it
// could not run.
template <typename F>
int AsOtherUser(F run) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) _exit(255);
    _exit(run());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

// A run as root in folders that other users can write.
class SharedFolder : public HostDosTest {
 protected:
  void SetUp() override {
    HostDosTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make another user's files";
  }
  void Theirs(const std::string& name) { ASSERT_EQ(lchown(At(name).c_str(), kOther, kOther), 0) << name; }
};

TEST_F(SharedFolder, AnotherUsersCaseTwinNeverWins) {
  fs::create_directories(At("kv"));
  fs::create_directories(At("KV"));
  Theirs("KV");
  MakeFile(dos_, "KV\\KV.EXE");
  EXPECT_TRUE(Made(At("kv"), "KV.EXE"));
  EXPECT_FALSE(Made(At("KV"), "KV.EXE"));
  // Alone, another user's folder is still found (outside a sticky folder).
  fs::remove_all(At("kv"));
  MakeFile(dos_, "kv\\KV.EXE");
  EXPECT_TRUE(Made(At("KV"), "KV.EXE"));
}

TEST_F(SharedFolder, InAStickyFolderAnotherUsersEntryIsNeverUsed) {
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  fs::create_directories(At("KV"));
  Theirs("KV");
  WriteFile(At("KV.EXE"), "theirs");
  Theirs("KV.EXE");
  symlink("/etc", At("ETC").c_str());
  Theirs("ETC");
  FoundFile found;
  EXPECT_EQ(dos_.ChangeDir(P(DosForm(At("KV")))), kErrAccessDenied);
  EXPECT_EQ(dos_.Create(P("KV\\X")), -kErrAccessDenied);
  EXPECT_EQ(dos_.Create(P("KV.EXE")), -kErrAccessDenied);
  EXPECT_EQ(dos_.Open(P("KV.EXE"), kOpenRead), -kErrAccessDenied);
  EXPECT_EQ(dos_.Delete(P("KV.EXE")), kErrAccessDenied);
  EXPECT_EQ(dos_.Rename(P("KV.EXE"), P("MINE.EXE")), kErrAccessDenied);
  EXPECT_EQ(dos_.FindFirst(P("KV.EXE"), kAttrArchive, &found), kErrAccessDenied);
  EXPECT_EQ(dos_.FindFirst(P("ETC\\PASSWD"), kAttrArchive, &found), kErrAccessDenied);
  EXPECT_EQ(ReadFile(At("KV.EXE")), "theirs");
  EXPECT_EQ(fs::current_path(), fs::path(dir_));
  // Our own entries there are used as ever.
  MakeFile(dos_, "MINE.EXE");
  EXPECT_EQ(dos_.Delete(P("MINE.EXE")), kErrNone);
}

TEST_F(SharedFolder, ARecordOfAnotherUserIsNotRead) {
  WriteFile(At("KVARREL.INS"), "C:\\THEIRS\r\nC:\\THEIRS\r\n");
  Theirs("KVARREL.INS");
  EXPECT_LT(dos_.Open(P("KVARREL.INS"), kOpenReadNoLink), 0);
  ASSERT_EQ(lchown(At("KVARREL.INS").c_str(), 0, 0), 0);
  int16_t h = dos_.Open(P("KVARREL.INS"), kOpenReadNoLink);
  EXPECT_GE(h, 0);
  dos_.Close(h);
}

// The record is read only when no one but its owner may write it: no write
// bit for group or others (a umask of 002 in a shared folder) and no access
// ACL, whatever the mode says.
TEST_F(SharedFolder, ARecordThatOthersMayWriteIsNotRead) {
  struct Case {
    const char* what;
    mode_t mode;
    const char* acl;  // setfacl's entry, or none
    bool read;
  } cases[] = {
      {"0644", 0644, nullptr, true},
      {"0600", 0600, nullptr, true},
      {"0664", 0664, nullptr, false},
      {"0646", 0646, nullptr, false},
      {"0644 with a user's write entry", 0644, "u:nobody:rw", false},
      {"0644 with a user's read entry", 0644, "u:nobody:r", false},
  };
  if (system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "no setfacl (package acl)";
  for (const Case& c : cases) {
    fs::remove(At("KVARREL.INS"));
    WriteFile(At("KVARREL.INS"), "C:\\THEIRS\r\n");
    ASSERT_EQ(chmod(At("KVARREL.INS").c_str(), c.mode), 0);
    if (c.acl) {
      std::string command = std::string("setfacl -m ") + c.acl + " " + At("KVARREL.INS");
      if (system(command.c_str()) != 0) GTEST_SKIP() << "no ACLs on this file system";
    }
    int16_t h = dos_.Open(P("KVARREL.INS"), kOpenReadNoLink);
    EXPECT_EQ(h >= 0, c.read) << c.what;
    if (h >= 0) dos_.Close(h);
    // An ordinary read is not the record's and takes the file as ever.
    h = dos_.Open(P("KVARREL.INS"), kOpenRead);
    EXPECT_GE(h, 0) << c.what;
    dos_.Close(h);
  }
}

// A directory that its user may write and search but not read still has
// its file system synced: the disk reset does not report a failure where
// every file was written.
TEST_F(SharedFolder, DiskResetInADirectoryThatMayNotBeReadSucceeds) {
  fs::create_directories(At("W"));
  Theirs("W");
  ASSERT_EQ(chmod(At("W").c_str(), 0300), 0);
  ASSERT_EQ(chdir(At("W").c_str()), 0);
  int result = AsOtherUser([] {
    HostDos dos(0, nullptr);
    int16_t h = dos.Create(P("KV.EXE"));
    if (h < 0) return 2;
    dos.Write(h, 3, reinterpret_cast<const uint8_t*>("abc"));
    dos.Close(h);
    return dos.DiskReset() == kErrNone ? 0 : 1;
  });
  EXPECT_EQ(result, 0) << "2: the file could not be made, 1: the disk reset failed";
  EXPECT_EQ(ReadFile(At("W/KV.EXE")), "abc");
  EXPECT_EQ(ListDirNames(At("W")), std::vector<std::string>{"KV.EXE"});  // the unnamed file is gone
}

// While another process keeps swapping the record for a link to a file
// that only root may read, the open never reads through the link.
TEST_F(HostDosTest, TheRecordIsNeverReadThroughALinkSwappedIn) {
  WriteFile(At("secret"), "root only");
  symlink(At("secret").c_str(), At("link").c_str());
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      rename(At("link").c_str(), At("KVARREL.INS").c_str());
      symlink(At("secret").c_str(), At("link").c_str());
      WriteFile(At("tmp"), "C:\\MINE\r\n");
      rename(At("tmp").c_str(), At("KVARREL.INS").c_str());
    }
  });
  // Most opens meet the link: they go on past 3000 until one has met the
  // record in place (ten seconds at most), however the two are scheduled.
  int opened = 0, leaked = 0;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < 3000 || (opened == 0 && std::chrono::steady_clock::now() < give_up); ++i) {
    int16_t h = dos_.Open(P("KVARREL.INS"), kOpenReadNoLink);
    if (h < 0) continue;
    ++opened;
    uint8_t buffer[16] = {};
    dos_.Read(h, sizeof buffer, buffer);
    leaked += std::string(reinterpret_cast<char*>(buffer)) == "root only";
    dos_.Close(h);
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(opened, 0);  // the swaps left the record in place now and then
}

}  // namespace
}  // namespace kv
