#include "tools/tool_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ToolFiles : public ::testing::Test {
 protected:
  // A pending file for `name` in the scratch folder, holding `text`.
  std::unique_ptr<PendingFile> Pending(const std::string& name, const std::string& text,
                                       PendingFile::Way way = PendingFile::kUnnamedWherePossible) {
    auto file = std::make_unique<PendingFile>();
    std::string err;
    EXPECT_TRUE(file->Create(folder_, name, &err, way)) << err;
    EXPECT_TRUE(WriteAll(file->fd(), text.data(), text.size(), &err)) << err;
    EXPECT_TRUE(file->Seal(0644, &err)) << err;
    return file;
  }

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(folder_.Open(AT_FDCWD, dir_, dir_, &err)) << err;
  }

  kvtest::TempDir scratch_{"tool-files"};
  fs::path dir_ = scratch_.path();
  Folder folder_;
};

TEST_F(ToolFiles, OnlyARegularFileIsOpenedAndNothingWaits) {
  ASSERT_EQ(0, mkfifo((dir_ / "fifo").c_str(), 0600));
  fs::create_directory(dir_ / "folder");
  for (const fs::path& path : {dir_ / "fifo", dir_ / "folder", fs::path("/dev/null")}) {
    InputFile file;
    std::string err;
    EXPECT_FALSE(file.Open(path, &err)) << path;
    EXPECT_EQ("not a regular file", err) << path;
  }
  InputFile missing;
  std::string err;
  EXPECT_FALSE(missing.Open(dir_ / "none", &err));
  EXPECT_EQ("No such file or directory", err);
}

TEST_F(ToolFiles, ReadsAndWritesGiveTheRealReason) {
  std::string err;
  int full = open("/dev/full", O_WRONLY);
  ASSERT_LE(0, full);
  EXPECT_FALSE(WriteAll(full, "x", 1, &err));
  EXPECT_EQ("No space left on device", err);
  close(full);

  std::ofstream(dir_ / "short") << "abc";
  InputFile file;
  ASSERT_TRUE(file.Open(dir_ / "short", &err)) << err;
  char bytes[4];
  EXPECT_FALSE(ReadAt(file.fd(), 0, bytes, 4, &err));
  EXPECT_EQ("file shrank", err);
  EXPECT_TRUE(ReadAt(file.fd(), 1, bytes, 2, &err));
  EXPECT_EQ("bc", std::string(bytes, 2));
}

TEST_F(ToolFiles, AFileNeverPlacedLeavesNothing) {
  std::ofstream(dir_ / "OLD") << "old";
  Pending("OLD", "new");
  Pending("NEW", "new");
  EXPECT_EQ(std::vector<std::string>{"OLD"}, Names(dir_));
  EXPECT_EQ("old", ReadText(dir_ / "OLD"));
}

// The last file cannot be placed: the ones before it go back, and the file
// they replaced is there again with its old contents. Unnamed files and
// named ones alike.
TEST_F(ToolFiles, PlaceAllPlacesEveryFileOrNone) {
  for (PendingFile::Way way : {PendingFile::kUnnamedWherePossible, PendingFile::kNamed}) {
    SCOPED_TRACE(way == PendingFile::kNamed ? "named" : "unnamed");
    for (const std::string& name : Names(dir_)) fs::remove_all(dir_ / name);
    std::ofstream(dir_ / "A") << "old";
    auto a = Pending("A", "new a", way), b = Pending("B", "new b", way), c = Pending("C", "new c", way);
    auto d = Pending("D", "new d", way);
    fs::create_directory(dir_ / "D");  // after the check at creation
    std::string err;
    EXPECT_FALSE(PlaceAll({a.get(), b.get(), c.get(), d.get()}, &err));
    EXPECT_EQ((dir_ / "D").string() + ": not a regular file", err);
    a.reset(), b.reset(), c.reset(), d.reset();
    EXPECT_EQ((std::vector<std::string>{"A", "D"}), Names(dir_));
    EXPECT_EQ("old", ReadText(dir_ / "A"));

    a = Pending("A", "new a", way), b = Pending("B", "new b", way);
    ASSERT_TRUE(PlaceAll({a.get(), b.get()}, &err)) << err;
    a.reset(), b.reset();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "D"}), Names(dir_));
    EXPECT_EQ("new a", ReadText(dir_ / "A"));
    EXPECT_EQ("new b", ReadText(dir_ / "B"));
  }
}

// Where the file system has O_TMPFILE, a pending file has no name in its
// folder until it is placed, over a target or as a new name.
TEST_F(ToolFiles, AnUnnamedFileHasNoNameUntilPlaced) {
  std::ofstream(dir_ / "OLD") << "old";
  auto over = Pending("OLD", "new old"), fresh = Pending("NEW", "new");
  EXPECT_EQ(std::vector<std::string>{"OLD"}, Names(dir_));
  std::string err;
  ASSERT_TRUE(PlaceAll({over.get()}, &err)) << err;
  ASSERT_TRUE(PlaceAll({fresh.get()}, &err)) << err;
  over.reset(), fresh.reset();
  EXPECT_EQ((std::vector<std::string>{"NEW", "OLD"}), Names(dir_));
  EXPECT_EQ("new old", ReadText(dir_ / "OLD"));
  EXPECT_EQ("new", ReadText(dir_ / "NEW"));
}

// Another user puts a link where the temporary file was: the link is not
// renamed into place, and what it points at is left alone.
TEST_F(ToolFiles, ASwappedTemporaryNameIsNotPlaced) {
  std::ofstream(dir_ / "MINE") << "mine";
  auto file = Pending("OUT", "new", PendingFile::kNamed);
  std::string temp;
  for (const std::string& name : Names(dir_))
    if (name != "MINE") temp = name;
  ASSERT_EQ(0, symlink((dir_ / "MINE").c_str(), (dir_ / "link").c_str()));
  ASSERT_EQ(0, rename((dir_ / "link").c_str(), (dir_ / temp).c_str()));
  std::string err;
  EXPECT_FALSE(PlaceAll({file.get()}, &err));
  EXPECT_NE(std::string::npos, err.find("was replaced")) << err;
  file.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "OUT")));
  EXPECT_EQ("mine", ReadText(dir_ / "MINE"));
}

// In a child: a pending file in folders made for it, then the signal. The
// handler removes both and the child ends by the signal itself. Unnamed,
// the file has no name to remove; named, it has one until the signal.
TEST_F(ToolFiles, ASignalRemovesPendingFilesAndMadeFolders) {
  for (PendingFile::Way way : {PendingFile::kUnnamedWherePossible, PendingFile::kNamed}) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ}) {
      int ready[2];
      ASSERT_EQ(0, pipe(ready));
      pid_t child = fork();
      ASSERT_LE(0, child);
      if (child == 0) {
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // A run started with the signal ignored (a background job of a shell
        // without job control ignores SIGINT) would keep it so, and the child
        // would wait for ever.
        signal(sig, SIG_DFL);
        RemoveTemporariesOnSignals();
        MadeFolders folders;
        Folder deeper;
        PendingFile file;
        std::string err;
        bool made = folders.Make((dir_ / "made" / "deeper").string(), &deeper, &err) &&
                    file.Create(deeper, "OUT", &err, way);
        if (write(ready[1], made ? "y" : "n", 1) != 1 || !made) _exit(1);
        for (;;) pause();
      }
      close(ready[1]);
      char made = 0;
      ASSERT_EQ(1, read(ready[0], &made, 1));
      close(ready[0]);
      EXPECT_EQ('y', made);
      EXPECT_EQ(way == PendingFile::kNamed ? 1u : 0u, Names(dir_ / "made" / "deeper").size()) << sig;
      kill(child, sig);
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
      EXPECT_EQ(std::vector<std::string>{}, Names(dir_)) << sig;
    }
  }
}

// A tool started with a signal ignored (nohup, a background job) keeps it so.
TEST_F(ToolFiles, AnIgnoredSignalStaysIgnored) {
  pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);  // as a run started with it ignored would not have it
    RemoveTemporariesOnSignals();
    struct sigaction sigint, sigterm;
    sigaction(SIGINT, nullptr, &sigint);
    sigaction(SIGTERM, nullptr, &sigterm);
    _exit(sigint.sa_handler == SIG_IGN && sigterm.sa_handler != SIG_DFL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ToolFiles, MissingFoldersAreMadeAndGoAgainUnlessKept) {
  std::string err;
  {
    MadeFolders folders;
    Folder c;
    ASSERT_TRUE(folders.Make((dir_ / "a" / "b" / "c").string(), &c, &err)) << err;
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  }
  EXPECT_EQ(std::vector<std::string>{}, Names(dir_));
  {
    MadeFolders folders;
    Folder b;
    ASSERT_TRUE(folders.Make((dir_ / "a" / "b/").string(), &b, &err)) << err;
    folders.Keep();
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  std::ofstream(dir_ / "file") << "x";
  MadeFolders folders;
  Folder sub;
  EXPECT_FALSE(folders.Make((dir_ / "file" / "sub").string(), &sub, &err));
  EXPECT_EQ("Not a directory", err);
}

}  // namespace
}  // namespace kv
