// The installer run as root in folders that another local user could have
// prepared: links and special files under the names it writes and reads, case
// twins of its own folder and file, a umask and a file-size limit of the
// caller's, a package past the largest the gauge can count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// A file of the test's own outside the start and install directories, which
// nothing the installer does may change.
class Victim {
 public:
  Victim(const std::string& dir, const std::string& name) : path_(dir + "/" + name) {
    std::ofstream(path_) << "not for the installer\n";
    Shell("chmod 640 " + ShellQuote(path_) + " && touch -d '2001-02-03 04:05:06' " + ShellQuote(path_));
    before_ = State();
  }
  const std::string& path() const { return path_; }
  void ExpectUntouched() const { EXPECT_EQ(before_, State()) << path_; }

 private:
  std::string State() const { return Shell("stat -c '%s %a %u %Y %h' " + ShellQuote(path_)) + FileBytes(path_); }
  std::string path_, before_;
};

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

class SharedMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "these cases are about a run as root";
    Shell("mkdir " + ShellQuote(outside()));
    PutRelease(start_.path());
  }
  std::string outside() const { return start_ / "../" + Leaf() + ".outside"; }
  std::string Leaf() const { return start_.path().substr(start_.path().rfind('/') + 1); }
  void TearDown() override { Shell("rm -rf " + ShellQuote(outside())); }

  TempDir start_{"shared"};
};

TEST_F(SharedMachine, PreparedNamesAreReplacedAndWhatTheyNamedIsLeftAlone) {
  const std::string dir = start_ / "KV";
  Shell("mkdir " + ShellQuote(dir));
  Victim help(outside(), "help"), record(outside(), "record"), test_file(outside(), "test"),
      start_record(outside(), "start-record"), second_name(outside(), "second-name");
  symlink(help.path().c_str(), (dir + "/KVHELP.TXT").c_str());
  symlink(record.path().c_str(), (dir + "/KVARREL.INS").c_str());
  symlink(test_file.path().c_str(), (dir + "/TE$T.$$$").c_str());
  symlink(start_record.path().c_str(), (start_ / "KVARREL.INS").c_str());
  link(second_name.path().c_str(), (dir + "/KVNET.150").c_str());
  mkfifo((dir + "/KV-USA.TXT").c_str(), 0666);
  mknod((dir + "/KV-EUR.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3));

  TmuxSession tmux(start_.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(0, tmux.WaitExit(20000)) << tmux.Row(21);
  // Checked first: reading a FIFO left in place would block the test.
  for (const std::string& name : PayloadNames()) ASSERT_TRUE(IsRegularFile(dir + "/" + name)) << name;
  ExpectPayloadIn(dir);
  EXPECT_TRUE(IsRegularFile(dir + "/KVARREL.INS"));
  EXPECT_TRUE(IsRegularFile(start_ / "KVARREL.INS"));
  EXPECT_FALSE(PathExists(dir + "/TE$T.$$$"));
  for (const Victim* v : {&help, &record, &test_file, &start_record, &second_name}) v->ExpectUntouched();
}

// An install record that is no plain file is not read: the run starts as if
// there were none, at once, and offers the start directory.
TEST_F(SharedMachine, RecordThatIsNoPlainFileIsPassedOver) {
  Victim secret(outside(), "secret");
  std::ofstream(secret.path()) << "C:\\ROOT\\ONLY\r\nC:\\SECRET\r\n";
  Shell("chmod 600 " + ShellQuote(secret.path()));
  const std::string record = start_ / "KVARREL.INS";
  struct Case {
    const char* what;
    std::string make;
  } cases[] = {
      {"FIFO", "mkfifo " + ShellQuote(record)},
      {"link to a zero device", "ln -s /dev/zero " + ShellQuote(record)},
      {"link to a file only root reads", "ln -s " + ShellQuote(secret.path()) + " " + ShellQuote(record)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell("rm -f " + ShellQuote(record) + " && " + c.make);
    TmuxSession tmux(start_.path(), "./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToReleasePage(tmux)) << tmux.Row(0);
    EXPECT_NE(std::string::npos, tmux.Row(17).find(DosName(start_.path()) + " ")) << tmux.Row(17);
    EXPECT_EQ(std::string::npos, tmux.Row(17).find("ROOT")) << tmux.Row(17);
    tmux.Key("Escape");
    ASSERT_TRUE(tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL"));
    EXPECT_EQ(std::string::npos, tmux.Row(17).find("SECRET")) << tmux.Row(17);
    tmux.Key("Escape");
    EXPECT_EQ(0, tmux.WaitExit());
  }
}

// The installer's folder and file as the host reported them, never their
// twins in another case.
TEST_F(SharedMachine, OwnFolderAndFileAreTheRunningOnesNotTheirCaseTwins) {
  const std::string dl = start_ / "dl", twin = start_ / "DL";
  Shell("mkdir " + ShellQuote(dl) + " " + ShellQuote(twin));
  PutRelease(dl);
  Shell("head -c 1000 /dev/urandom > " + ShellQuote(twin + "/KV-1070Z.EXE") + " && head -c 5000 /dev/urandom > " +
        ShellQuote(twin + "/KV-1070Z.ZIP"));
  TmuxSession tmux(dl, "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, true)) << tmux.Row(0);  // the archive of dl passes the test
  ConfirmInstallDir(tmux, "KV");  // typed names follow the matching rule: relative to dl
  ASSERT_EQ(0, tmux.WaitExit(20000)) << tmux.Row(21);
  ExpectPayloadIn(dl + "/KV");
  EXPECT_FALSE(PathExists(twin + "/KVARREL.INS"));
}

TEST_F(SharedMachine, OwnFileIsFoundBesideAnEmptyTwinFolderAndATwinFile) {
  struct Case {
    const char* what;
    std::string prepare, run_in, command;
  } cases[] = {
      {"empty twin folder", "mkdir dl DL && cp KV-1070Z.EXE KV-1070Z.ZIP dl", "dl", "./KV-1070Z.EXE"},
      {"twin file", "mkdir lc && cp KV-1070Z.EXE lc/kv-1070z.exe && head -c 1000 /dev/urandom > lc/KV-1070Z.EXE",
       "lc", "./kv-1070z.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell("cd " + ShellQuote(start_.path()) + " && " + c.prepare);
    TmuxSession tmux(start_ / c.run_in, c.command);
    EXPECT_TRUE(tmux.WaitFor("Press any key to begin installation procedure")) << tmux.Row(0);
    tmux.Type("x");
    ASSERT_TRUE(tmux.WaitFor("SOFTWARE LICENSE AGREEMENT"));
    tmux.Key("Escape");
    EXPECT_EQ(0, tmux.WaitExit());
  }
}

// The caller's umask takes no rights from the owner: the files can be dated,
// the test file removed, and the next run installs over the first.
TEST_F(SharedMachine, UmaskWithoutOwnerRightsStillGivesWholeDatedFiles) {
  const std::string dir = start_ / "KV";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TmuxSession tmux(start_.path(), "umask 0222; env -u COMSPEC ./KV-1070Z.EXE");
    ASSERT_TRUE(WalkToInstallPage(tmux, false));
    ConfirmInstallDir(tmux, dir);
    ASSERT_EQ(0, tmux.WaitExit(20000)) << tmux.Row(21);
    ExpectPayloadIn(dir);
    EXPECT_FALSE(PathExists(dir + "/TE$T.$$$"));
    EXPECT_EQ("644\n", Shell("stat -c %a " + ShellQuote(dir + "/KV.EXE")));
  }
}

// Under a file-size limit the large files fall short: each is reported, keeps
// the time of its writing, and the terminal is given back.
TEST_F(SharedMachine, FileSizeLimitReportsTheShortFiles) {
  const std::string dir = start_ / "KV";
  TmuxSession tmux(start_.path(), "ulimit -f 256; ./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false));
  ConfirmInstallDir(tmux, dir);
  ASSERT_EQ(200, tmux.WaitExit(20000));
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  std::string screen;
  for (const std::string& line : tmux.Lines()) screen += line + "\n";
  int short_files = 0;
  for (const std::string& name : PayloadNames()) {
    bool whole = SameBytes(DemoPath("payload/" + name), dir + "/" + name);
    short_files += !whole;
    EXPECT_EQ(!whole, screen.find("--- ERROR: " + name + " could not be written") != std::string::npos) << name;
    EXPECT_EQ(whole, MTime(dir + "/" + name) == ReleaseStamp()) << name;
  }
  EXPECT_GT(short_files, 0);
  EXPECT_LT(short_files, 17);
}

// A copy of the demo installer grown to `size` bytes: the last entry takes up
// the room, and the directory says so.
void WriteGrownPackage(const std::string& path, int32_t size) {
  std::string bytes = FileBytes(DemoPath("KV-1070Z.EXE"));
  auto* stub = reinterpret_cast<uint8_t*>(&bytes[0]);
  kv::UnscrambleDirectory(stub);
  uint8_t* dir = stub + kv::kStubEnd;
  int32_t grow = size - static_cast<int32_t>(bytes.size());
  kv::WriteLe32(dir + kv::kTotalAt, size);
  kv::WriteLe32(dir + kv::SizeAt(kv::kEntryCount), kv::DirectorySize(dir, kv::kEntryCount) + grow);
  kv::UnscrambleDirectory(stub);
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(0, truncate(path.c_str(), size));
}

TEST_F(SharedMachine, PackageLargerThanTheGaugeCanCountIsInvalid) {
  struct Case {
    int32_t size;
    const char* shown;
  } cases[] = {
      {kv::kLargestPackage + 1, "Release file invalid"},
      {kv::kLargestPackage, "Press any key to begin installation procedure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    WriteGrownPackage(start_ / "KV-1070Z.EXE", c.size);
    TmuxSession tmux(start_.path(), "./KV-1070Z.EXE");
    EXPECT_TRUE(tmux.WaitFor(c.shown)) << tmux.Row(0);
    if (c.size > kv::kLargestPackage) {
      EXPECT_EQ(200, tmux.WaitExit());
    } else {
      tmux.Type("x");
      ASSERT_TRUE(tmux.WaitFor("SOFTWARE LICENSE AGREEMENT"));
      tmux.Key("Escape");
      EXPECT_EQ(0, tmux.WaitExit());
    }
  }
}

}  // namespace
}  // namespace kvtest
