// Names that another local user may have prepared in a folder we write:
// links, FIFOs, devices, sockets, second names of a file, case twins of the
// folders the host reported.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_dos_fixture.h"
#include "hosts/posix/host_paths.h"

namespace kv {
namespace {

using namespace testing_host;

// Makes a named thing of one kind at `path`; false when this machine cannot
// (a device node needs root).
struct Kind {
  const char* what;
  bool readable;  // a plain read takes it: it is, or leads to, a regular file
  std::function<bool(const std::string& path, const std::string& elsewhere)> make;
};

bool MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return made;
}

const Kind kPrepared[] = {
    {"link to a file", true, [](const std::string& p, const std::string& e) { return symlink(e.c_str(), p.c_str()) == 0; }},
    {"link to nothing", false, [](const std::string& p, const std::string& e) { return symlink((e + ".none").c_str(), p.c_str()) == 0; }},
    {"second name of a file", true, [](const std::string& p, const std::string& e) { return link(e.c_str(), p.c_str()) == 0; }},
    {"FIFO", false, [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0666) == 0; }},
    {"socket", false, [](const std::string& p, const std::string&) { return MakeSocket(p); }},
    {"device", false, [](const std::string& p, const std::string&) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    {"link to a device", false, [](const std::string& p, const std::string&) { return symlink("/dev/zero", p.c_str()) == 0; }},
};

class PreparedNames : public HostDosTest {
 protected:
  // Makes the kind at `path`. Only a device may be refused, to a user who
  // is not root or to a root without the right to make devices (in a
  // container): the case then ends as skipped, naming it, once its other
  // kinds are tested. Any other failure is a fault of the case.
  bool Make(const Kind& kind, const std::string& path) {
    if (kind.make(path, Elsewhere())) return true;
    EXPECT_EQ(errno, EPERM) << "could not make a " << kind.what;
    if (!unmade_.empty()) unmade_ += ", ";
    unmade_ += kind.what;
    return false;
  }
  void TearDown() override {
    HostDosTest::TearDown();
    if (!unmade_.empty()) GTEST_SKIP() << "not made without root: " << unmade_;
  }
  std::string unmade_;
  void SetUp() override {
    HostDosTest::SetUp();
    fs::create_directory(At("elsewhere"));
    WriteFile(Elsewhere(), "not yours");
    chmod(Elsewhere().c_str(), 0600);
  }
  std::string Elsewhere() const { return At("elsewhere/secret"); }
  // The file elsewhere as it was: bytes, mode and time.
  void ExpectElsewhereUntouched(const char* what) {
    struct stat st;
    ASSERT_EQ(stat(Elsewhere().c_str(), &st), 0) << what;
    EXPECT_EQ(ReadFile(Elsewhere()), "not yours") << what;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
    EXPECT_NE(st.st_mtime, stamped_) << what;
  }
  const time_t stamped_ = 707158800;  // 29 May 1992 17:00 UTC, near enough to catch a stamp
};

TEST_F(PreparedNames, CreateReplacesTheEntryAndNeverTouchesWhatItNamed) {
  for (const Kind& kind : kPrepared) {
    SCOPED_TRACE(kind.what);
    if (!Make(kind, At("KV.EXE"))) continue;
    int16_t h = dos_.Create(P("KV.EXE"));
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_.Write(h, 3, reinterpret_cast<const uint8_t*>("new")), 3);
    EXPECT_EQ(dos_.SetDateTime(h, 0x18BD, 0x8800), kErrNone);
    dos_.Close(h);
    struct stat st;
    ASSERT_EQ(lstat(At("KV.EXE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadFile(At("KV.EXE")), "new");
    ExpectElsewhereUntouched(kind.what);
    unlink(At("KV.EXE").c_str());
  }
}

TEST_F(PreparedNames, ReadingTakesRegularFilesOnlyAndNeverBlocks) {
  for (const Kind& kind : kPrepared) {
    SCOPED_TRACE(kind.what);
    if (!Make(kind, At("KVARREL.INS"))) continue;
    int16_t h = dos_.Open(P("KVARREL.INS"), kOpenRead);
    EXPECT_EQ(h >= 0, kind.readable);
    dos_.Close(h);
    // The record is never read through a link nor from a second name.
    h = dos_.Open(P("KVARREL.INS"), kOpenReadNoLink);
    EXPECT_LT(h, 0);
    dos_.Close(h);
    ExpectElsewhereUntouched(kind.what);
    unlink(At("KVARREL.INS").c_str());
  }
  WriteFile(At("plain"), "x");
  for (OpenMode mode : {kOpenRead, kOpenReadNoLink}) {
    int16_t h = dos_.Open(P("PLAIN"), mode);
    EXPECT_GE(h, 0) << mode;
    dos_.Close(h);
  }
}

TEST_F(PreparedNames, DeleteAndRenameMoveTheLinkNotItsTarget) {
  ASSERT_EQ(symlink(Elsewhere().c_str(), At("OLD.EXE").c_str()), 0);
  chmod(Elsewhere().c_str(), 0400);  // a read-only target does not make the link read-only
  EXPECT_EQ(dos_.Rename(P("OLD.EXE"), P("NEW.EXE")), kErrNone);
  EXPECT_EQ(dos_.Delete(P("NEW.EXE")), kErrNone);
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("NEW.EXE"))));
  EXPECT_EQ(ReadFile(Elsewhere()), "not yours");
}

TEST_F(HostDosTest, ReportedFoldersResolveBackPastTheirCaseTwins) {
  fs::create_directories(At("dl"));
  fs::create_directories(At("DL"));
  WriteFile(At("dl/KV-1070Z.ZIP"), "the archive");
  ASSERT_EQ(chdir(At("dl").c_str()), 0);
  PStr here = dos_.CurrentDir();
  EXPECT_EQ(S(here), DosForm(At("dl")));
  ASSERT_EQ(chdir(dir_.c_str()), 0);

  FoundFile found;
  EXPECT_EQ(dos_.FindFirst(P(S(here) + "\\KV-1070Z.ZIP"), kAttrArchive, &found), kErrNone);
  int16_t h = dos_.Create(P(S(here) + "\\KVARREL.INS"));
  ASSERT_GE(h, 0);
  dos_.Close(h);
  EXPECT_TRUE(fs::exists(At("dl/KVARREL.INS")));
  EXPECT_EQ(dos_.ChangeDir(here), kErrNone);
  EXPECT_EQ(fs::current_path(), fs::path(At("dl")));
  // Spelled otherwise (as a user may type it), the matching rule holds: the
  // exact spelling wins.
  std::string typed = "C:" + dir_ + "/DL";
  EXPECT_EQ(dos_.ChangeDir(P(typed)), kErrNone);
  EXPECT_EQ(fs::current_path(), fs::path(At("DL")));
}

TEST(ReportedPaths, MatchTheLongestLeadingPartAtASeparator) {
  ReportedPaths reported;
  int dl = open("/", O_PATH | O_DIRECTORY), sub = dup(dl);
  reported.Report("/srv/dl", dl);
  reported.Report("/srv/dl/kv", sub);
  struct Case {
    const char* dos;
    int dir;  // -1: no match
    int used;
  } cases[] = {
      {"C:\\SRV\\DL", dl, 9},
      {"C:\\SRV\\DL\\X", dl, 9},
      {"C:\\SRV\\DL/X", dl, 9},
      {"C:\\SRV\\DL\\KV\\KV-1070Z.EXE", sub, 12},
      {"C:\\SRV\\DLX", -1, 0},
      {"C:\\SRV", -1, 0},
      {"c:\\srv\\dl", -1, 0},  // typed, not reported
  };
  for (const Case& c : cases) {
    int used = 0;
    EXPECT_EQ(reported.Match(P(c.dos), &used), c.dir) << c.dos;
    if (c.dir >= 0) {
      EXPECT_EQ(used, c.used) << c.dos;
    }
  }
}

TEST_F(HostDosTest, OwnFileIsTheRunningProgramWhateverNowStandsUnderItsName) {
  PStr own = dos_.ProgramPath();
  int16_t h = dos_.Open(own, kOpenRead);
  ASSERT_GE(h, 0);
  struct stat by_handle, running;
  ASSERT_EQ(fstat(h, &by_handle), 0);
  ASSERT_EQ(stat("/proc/self/exe", &running), 0);
  EXPECT_EQ(by_handle.st_ino, running.st_ino);
  EXPECT_EQ(by_handle.st_dev, running.st_dev);
  dos_.Close(h);
}

// The process-wide settings of the installer, put back after the test.
TEST_F(HostDosTest, DefaultsKeepTheOwnersRightsAndSurviveAFileSizeLimit) {
  mode_t saved_mask = umask(0222);
  struct sigaction saved_xfsz;
  sigaction(SIGXFSZ, nullptr, &saved_xfsz);
  TakeHostDefaults();

  int16_t h = dos_.Create(P("KV.EXE"));
  ASSERT_GE(h, 0);
  dos_.Close(h);
  struct stat st;
  ASSERT_EQ(stat(At("KV.EXE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(dos_.Delete(P("KV.EXE")), kErrNone);

  struct sigaction xfsz;
  sigaction(SIGXFSZ, nullptr, &xfsz);
  EXPECT_EQ(xfsz.sa_handler, SIG_IGN);
  sigaction(SIGXFSZ, &saved_xfsz, nullptr);
  umask(saved_mask);
}

}  // namespace
}  // namespace kv
