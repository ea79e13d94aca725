#include "tests/support/temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kvtest {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// TMPDIR set for the life of the object, then as it was.
class TmpdirSet {
 public:
  explicit TmpdirSet(const char* value) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    value ? setenv("TMPDIR", value, 1) : unsetenv("TMPDIR");
  }
  ~TmpdirSet() { had_ ? setenv("TMPDIR", old_.c_str(), 1) : unsetenv("TMPDIR"); }

 private:
  bool had_;
  std::string old_;
};

TEST(TempDir, MadeUnderTmpdirElseTmp) {
  TempDir outer("outer");
  {
    TmpdirSet set((outer.path() + "/").c_str());
    TempDir dir("inner");
    EXPECT_EQ(outer.path() + "/kv-inner-", dir.path().substr(0, dir.path().size() - 6));
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    TmpdirSet set(unset);
    TempDir dir("plain");
    EXPECT_EQ(0u, dir.path().find("/tmp/kv-plain-")) << dir.path();
  }
}

// A read-only folder inside, with a file in it, goes too.
TEST(TempDir, RemovedWithAllItHolds) {
  std::string path;
  {
    TempDir dir("full");
    path = dir.path();
    ASSERT_EQ(0, mkdir((dir / "ro").c_str(), 0755));
    std::ofstream(dir / "ro/file") << "bytes";
    ASSERT_EQ(0, chmod((dir / "ro").c_str(), 0555));
    ASSERT_TRUE(Exists(dir / "ro/file"));
  }
  EXPECT_FALSE(Exists(path));
}

std::string made_before_the_failure;
void FailAfterMakingAFolder() {
  TempDir dir("assert");
  made_before_the_failure = dir.path();
  ASSERT_TRUE(false) << "fired";
}

TEST(TempDir, RemovedWhenAnAssertionFires) {
  EXPECT_FATAL_FAILURE(FailAfterMakingAFolder(), "fired");
  ASSERT_FALSE(made_before_the_failure.empty());
  EXPECT_FALSE(Exists(made_before_the_failure));
}

// A child makes a folder, writes its name down and leaves by `way_out`
// while the folder's object is still alive: at exit, or by a signal.
std::string LeftBy(void (*way_out)(), int* status) {
  TempDir record("record");
  const std::string name_file = record / "name";
  pid_t pid = fork();
  if (pid == 0) {
    static TempDir* alive = new TempDir("child");  // never destroyed
    std::ofstream(name_file) << alive->path();
    way_out();
    _exit(99);
  }
  waitpid(pid, status, 0);
  std::string path;
  std::ifstream(name_file) >> path;
  return path;
}

TEST(TempDir, RemovedAtExitAndOnAnEndingSignal) {
  int status = 0;
  std::string path = LeftBy([] { exit(0); }, &status);
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(Exists(path)) << path;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    static int sent;
    sent = sig;
    path = LeftBy([] { raise(sent); }, &status);
    ASSERT_FALSE(path.empty()) << sig;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": the run still ends by it";
    EXPECT_FALSE(Exists(path)) << sig << " " << path;
  }
}

// A forked child that exits leaves its parent's folders alone.
TEST(TempDir, AChildsExitLeavesTheParentsFolder) {
  TempDir dir("parent");
  pid_t pid = fork();
  if (pid == 0) exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(Exists(dir.path()));
}

}  // namespace
}  // namespace kvtest
