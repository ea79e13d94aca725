// A host path walked by the host's rules: the directory of its last name,
// held, and that name as the directory spells it, every link on the way
// read and judged by hand.
#include "hosts/posix/host_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

const uid_t kOther = 65534;  // another local user

class WalkTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return scratch_ / name; }
  void File(const std::string& name, const std::string& text = "x") { std::ofstream(At(name)) << text; }
  void Dir(const std::string& name, mode_t mode = 0755) {
    ASSERT_EQ(0, mkdir(At(name).c_str(), 0700)) << name;
    ASSERT_EQ(0, chmod(At(name).c_str(), mode)) << name;
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(0, symlink(target.c_str(), At(name).c_str())) << name;
  }
  void Theirs(const std::string& name) { ASSERT_EQ(0, lchown(At(name).c_str(), kOther, kOther)) << name; }

  // Where the walk of `path` ended: "DIR NAME" with DIR as the inode of the
  // directory held, compared against `dir`; or "error N".
  std::string Walk(const std::string& path, bool follow_last, const char** refusal = nullptr) {
    HostPlace place;
    DosError e = WalkHostPath(AT_FDCWD, path.c_str(), follow_last, &place, refusal);
    if (e != kErrNone) return "error " + std::to_string(e);
    struct stat held;
    fstat(place.dir.get(), &held);
    return std::to_string(held.st_ino) + " " + place.name;
  }
  std::string In(const std::string& dir, const std::string& name) const {
    struct stat st;
    stat(At(dir).c_str(), &st);
    return std::to_string(st.st_ino) + " " + name;
  }

  kvtest::TempDir scratch_{"walk"};
};

TEST_F(WalkTest, NamesAreSpelledAsTheirFolderSpellsThem) {
  Dir("Sub");
  File("Sub/kv.exe");
  File("Sub/KVHELP.TXT");
  File("Sub/kvhelp.txt");
  EXPECT_EQ(In("Sub", "kv.exe"), Walk(At("SUB/KV.EXE"), true));
  EXPECT_EQ(In("Sub", "kvhelp.txt"), Walk(At("sub/kvhelp.txt"), true));  // the exact name wins
  EXPECT_EQ(In("Sub", "NEW.TXT"), Walk(At("sub/NEW.TXT"), true));        // a new name as given
  EXPECT_EQ(In(".", "Sub"), Walk(At("sub") + "/", true));  // the folder, by its name
  EXPECT_EQ(In("Sub", "."), Walk(At("sub") + "/.", true));
  EXPECT_EQ(In("Sub", ".."), Walk(At("sub/.."), true));
  errno = 0;
  EXPECT_EQ("error 3", Walk(At("none/KV.EXE"), true));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ("error 3", Walk(At("Sub/kv.exe/KV.EXE"), true));
  EXPECT_EQ("error 3", Walk("", true));
  EXPECT_EQ("error 3", Walk(At(std::string(256, 'n')), true));
}

// Relative links lead on from the folder that holds them, absolute ones
// from the root; the last name's link is followed only when asked.
TEST_F(WalkTest, LinksAreWalkedByHandFromWhereTheyStand) {
  Dir("real");
  Dir("real/deeper");
  File("real/deeper/KV.ZIP");
  Link("deeper/KV.ZIP", "real/NEAR.ZIP");
  Link(At("real/NEAR.ZIP"), "FAR.ZIP");
  Link("real", "dir");
  EXPECT_EQ(In("real/deeper", "KV.ZIP"), Walk(At("FAR.ZIP"), true));
  EXPECT_EQ(In(".", "FAR.ZIP"), Walk(At("FAR.ZIP"), false));
  EXPECT_EQ(In("real/deeper", "KV.ZIP"), Walk(At("dir/NEAR.ZIP"), true));
  EXPECT_EQ(In("real", "NEAR.ZIP"), Walk(At("dir/NEAR.ZIP"), false));
  Link("LOOP", "LOOP");
  errno = 0;
  EXPECT_EQ("error 3", Walk(At("LOOP"), true));
  EXPECT_EQ(ELOOP, errno);
  EXPECT_EQ(In(".", "LOOP"), Walk(At("LOOP"), false));
}

// Another user's link is followed only where no other user may write its
// folder; their entries in a sticky folder are not used at all, and do not
// win a case match against root's.
TEST_F(WalkTest, AnotherUsersEntriesAndLinksAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make entries of another user";
  Dir("private", 0700);
  File("private/KV.ZIP");
  Dir("open", 0777);
  Dir("sticky", 01777);
  Dir("closed", 0755);
  for (const char* dir : {"open", "sticky", "closed"}) {
    Link(At("private/KV.ZIP"), std::string(dir) + "/THEIRS.ZIP");
    Theirs(std::string(dir) + "/THEIRS.ZIP");
    Link(At("private"), std::string(dir) + "/THEIRS");
    Theirs(std::string(dir) + "/THEIRS");
  }
  const char* refusal = nullptr;
  EXPECT_EQ("error 5", Walk(At("open/THEIRS.ZIP"), true, &refusal));
  EXPECT_STREQ("another user's link in a folder that others may write", refusal);
  refusal = nullptr;
  EXPECT_EQ("error 5", Walk(At("open/THEIRS/KV.ZIP"), false, &refusal));
  EXPECT_STREQ("another user's link in a folder that others may write", refusal);
  refusal = nullptr;
  EXPECT_EQ("error 5", Walk(At("sticky/THEIRS.ZIP"), false, &refusal));
  EXPECT_STREQ("another user's entry in a sticky folder that others may write", refusal);
  EXPECT_EQ(In("private", "KV.ZIP"), Walk(At("closed/THEIRS.ZIP"), true));
  EXPECT_EQ(In("private", "KV.ZIP"), Walk(At("closed/THEIRS/KV.ZIP"), true));
  // A group that may write the folder is other users too.
  ASSERT_EQ(0, chmod(At("closed").c_str(), 0775));
  EXPECT_EQ("error 5", Walk(At("closed/THEIRS.ZIP"), true));

  File("sticky/KV.EXE");
  Theirs("sticky/KV.EXE");
  File("sticky/kv.exe");
  EXPECT_EQ(In("sticky", "kv.exe"), Walk(At("sticky/KV.EXE"), true));
  ASSERT_EQ(0, unlink(At("sticky/kv.exe").c_str()));
  EXPECT_EQ("error 5", Walk(At("sticky/KV.EXE"), true));
}

// Only a directory that is not there is "path not found": a read error on
// the way (the install directory's look-up of KV.EXE) once passed for an
// absent KV.EXE, and an upgrade became a fresh installation that deleted
// the data files without their export.
TEST(DirectoryErrorTest, OnlyAMissingDirectoryIsPathNotFound) {
  const struct {
    int err;
    DosError dos;
  } cases[] = {
      {ENOENT, kErrPathNotFound}, {ENOTDIR, kErrPathNotFound}, {ENAMETOOLONG, kErrPathNotFound},
      {ELOOP, kErrPathNotFound},  {EACCES, kErrAccessDenied},  {EIO, kErrAccessDenied},
      {ENOSPC, kErrAccessDenied}, {ENOMEM, kErrAccessDenied},  {EMFILE, kErrTooManyOpenFiles},
      {ENFILE, kErrTooManyOpenFiles},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryError(c.err), c.dos) << "errno " << c.err;
}

}  // namespace
}  // namespace kv
