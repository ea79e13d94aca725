// The built kvpack and kvstamp, run as a user runs them: with standard
// handles closed, FIFOs for files, a file-size limit, a full disk, a memory
// limit, signals half way through, and as root in folders that another
// user may write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_package.h"
#include "tools/demo_payload.h"
#include "tools/test_zip.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string Tool(const std::string& name) { return std::string(KV_TOOLS_DIR) + "/" + name; }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

std::string ReleaseZip(size_t size = 40000) {
  return ZipArchive({{"KV-1070Z.EXE", RandomBytes(size, 7)}, {"KVHELP.TXT", "K'Varrel\r\n"}});
}

const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ};

// Every name under `dir`, its folders' too, relative to it, sorted.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error))
    names.push_back(fs::relative(entry.path(), dir));
  std::sort(names.begin(), names.end());
  return names;
}

// How a tool is started. Every run is bounded: one that waits for good is
// ended by SIGALRM.
struct Start {
  std::vector<std::string> argv;
  bool stdin_closed = false;
  bool stdout_closed = false;
  rlim_t file_size = RLIM_INFINITY;
  rlim_t memory = RLIM_INFINITY;
  bool ignore_xfsz = false;
  unsigned seconds = 20;
  std::vector<std::string> env = {};  // NAME=VALUE, added to the tool's environment
};

struct Ran {
  int exit_code = -1;  // -1 when a signal ended the run
  int signal = 0;
  std::string out, err;
};

void Limit(int resource, rlim_t value) {
  struct rlimit limit = {value, value};
  setrlimit(resource, &limit);
}

[[noreturn]] void StartChild(const Start& start, const fs::path& out, const fs::path& err) {
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int in_fd = open("/dev/null", O_RDONLY);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  for (int fd : {in_fd, out_fd, err_fd}) close(fd);
  if (start.stdin_closed) close(0);
  if (start.stdout_closed) close(1);
  Limit(RLIMIT_CORE, 0);
  Limit(RLIMIT_FSIZE, start.file_size);
  Limit(RLIMIT_AS, start.memory);
  // The tool starts with the signals that end a process at their defaults,
  // whatever the test run was started with.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : kEndingSignals) signal(sig, SIG_DFL);
  signal(SIGXFSZ, start.ignore_xfsz ? SIG_IGN : SIG_DFL);
  alarm(start.seconds);
  for (const std::string& setting : start.env) putenv(const_cast<char*>(setting.c_str()));
  std::vector<char*> argv;
  for (const std::string& arg : start.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

class ToolRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_ / "work";
    fs::create_directory(work_);
    stub_ = root_ / "kvinstall";
    WriteText(stub_, AsText(TestStub()));
    payload_ = root_ / "payload";
    ASSERT_EQ("", WriteDemoPayload(payload_));
  }

  Ran Run(const Start& start) {
    pid_t child = fork();
    if (child == 0) StartChild(start, root_ / "out", root_ / "err");
    Ran ran;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return ran;
    if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
    ran.out = ReadText(root_ / "out");
    ran.err = ReadText(root_ / "err");
    return ran;
  }

  // The tool stopped by the shim at its first flush of a file; while it
  // stands, `*meanwhile` gets what stands under work_, then `sig` is sent
  // and the tool continued.
  Ran RunStopped(Start start, int sig, std::vector<std::string>* meanwhile) {
    start.env.push_back("LD_PRELOAD=" KV_SHIM_PATH);
    start.env.push_back("KV_SHIM_STOP_AT_SYNC=1");
    start.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    pid_t child = fork();
    if (child == 0) StartChild(start, root_ / "out", root_ / "err");
    Ran ran;
    int status = 0;
    if (child < 0 || waitpid(child, &status, WUNTRACED) != child) return ran;
    if (WIFSTOPPED(status)) {
      *meanwhile = Tree(work_);
      kill(child, sig);
      kill(child, SIGCONT);
      if (waitpid(child, &status, 0) != child) return ran;
    }
    if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
    ran.err = ReadText(root_ / "err");
    return ran;
  }

  // The demo package, built without limits.
  fs::path Package() {
    fs::path package = root_ / "KV-1070Z.EXE";
    Ran built = Run({{Tool("kvpack"), "build", stub_, payload_, package}});
    EXPECT_EQ(0, built.exit_code) << built.err;
    return package;
  }

  kvtest::TempDir scratch_{"tool-runs"};
  fs::path root_ = scratch_.path(), work_, stub_, payload_;
};

// With standard input closed, the archive would be opened as descriptor 0,
// which the installer's test counts as a failed open.
TEST_F(ToolRuns, KvstampWorksWithTheStandardHandlesClosed) {
  const fs::path archive = work_ / "KV-1070Z.ZIP";
  WriteText(archive, ReleaseZip());
  Start stamp{{Tool("kvstamp"), "stamp", archive}};
  stamp.stdin_closed = stamp.stdout_closed = true;
  Ran stamped = Run(stamp);
  EXPECT_EQ(0, stamped.exit_code) << stamped.err;
  Start check{{Tool("kvstamp"), "check", archive}};
  check.stdin_closed = true;
  Ran checked = Run(check);
  EXPECT_EQ(0, checked.exit_code) << checked.err;
  EXPECT_EQ("pass\n", checked.out);

  std::string bytes = ReadText(archive);
  bytes[100] ^= 1;
  WriteText(archive, bytes);
  checked = Run(check);
  EXPECT_EQ(1, checked.exit_code);
  EXPECT_EQ("fail\n", checked.out);
}

// A FIFO as any file that the tools read: refused at once, never waited on.
TEST_F(ToolRuns, AFifoIsRefusedAndNothingWaitsOnIt) {
  const std::string fifo = root_ / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const fs::path fifo_payload = root_ / "fifo-payload";
  fs::copy(payload_, fifo_payload);
  fs::remove(fifo_payload / "KV-EUR.TXT");
  ASSERT_EQ(0, mkfifo((fifo_payload / "KV-EUR.TXT").c_str(), 0600));
  const std::string output = work_ / "KV-1070Z.EXE";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string err;  // what standard error holds
  } cases[] = {
      {"the package to list", {Tool("kvpack"), "list", fifo}, "cannot read " + fifo + ": not a regular file"},
      {"the package to extract", {Tool("kvpack"), "extract", fifo, work_ / "back"},
       "cannot read " + fifo + ": not a regular file"},
      {"the stub", {Tool("kvpack"), "build", fifo, payload_, output},
       "cannot read " + fifo + ": not a regular file"},
      {"a payload file", {Tool("kvpack"), "build", stub_, fifo_payload, output},
       "cannot read " + (fifo_payload / "KV-EUR.TXT").string() + ": not a regular file"},
      {"the archive to stamp", {Tool("kvstamp"), "stamp", fifo}, "not a regular file"},
      {"the archive to check", {Tool("kvstamp"), "check", fifo}, ""},
  };
  for (const Case& c : cases) {
    Start start{c.argv};
    start.seconds = 5;
    Ran ran = Run(start);
    EXPECT_EQ(0, ran.signal) << c.what;
    EXPECT_EQ(1, ran.exit_code) << c.what;
    EXPECT_NE(std::string::npos, ran.err.find(c.err)) << c.what << ": " << ran.err;
    EXPECT_EQ(std::vector<std::string>{}, Names(work_)) << c.what;
  }
}

// Two sparse payload files of 2 GB each: the sizes alone refuse the
// package, at once and in a process that could not even hold one of them.
TEST_F(ToolRuns, BuildRefusesHugePayloadsBeforeReadingThem) {
  const fs::path huge = root_ / "huge";
  fs::copy(payload_, huge);
  int64_t total = kStubBytes;
  for (int n = 1; n <= kEntryCount; ++n) total += kDemoSizes[n - 1];
  for (const char* name : {"KV03.131", "KV05.131"}) {
    total += 2000000000 - static_cast<int64_t>(fs::file_size(huge / name));
    fs::resize_file(huge / name, 2000000000);
  }
  Start start{{Tool("kvpack"), "build", stub_, huge, work_ / "KV-1070Z.EXE"}};
  start.seconds = 10;
#if !defined(__SANITIZE_ADDRESS__)
  start.memory = rlim_t{1} << 30;  // the sanitizer's shadow memory needs more
#endif
  Ran ran = Run(start);
  EXPECT_EQ(1, ran.exit_code) << ran.signal << " " << ran.err;
  EXPECT_EQ("kvpack: the package would be " + std::to_string(total) + " bytes, more than 37675151\n",
            ran.err);
  EXPECT_EQ(std::vector<std::string>{}, Names(work_));
}

// The file-size limit stops each tool in the middle of a write. Whether the
// signal ends the tool or, ignored, the write fails with the real reason,
// nothing new is left: no temporary file, no folder made for the output.
TEST_F(ToolRuns, TheFileSizeLimitLeavesNothingBehind) {
  const fs::path package = Package();
  const fs::path archive = work_ / "KV-1070Z.ZIP";
  const std::string stamped_name = work_ / "KV-1070Z.EXE";
  const std::string deeper = work_ / "new" / "deeper";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    rlim_t limit;
    std::string reason;  // empty: SIGXFSZ ends the tool; else it is ignored
  } cases[] = {
      {"kvpack build", {Tool("kvpack"), "build", stub_, payload_, stamped_name}, 1 << 20, ""},
      {"kvpack build", {Tool("kvpack"), "build", stub_, payload_, stamped_name}, 1 << 20,
       "kvpack: cannot write " + stamped_name + ": File too large\n"},
      // The fourth entry is the first larger than the limit.
      {"kvpack extract", {Tool("kvpack"), "extract", package, deeper}, 500000, ""},
      {"kvpack extract", {Tool("kvpack"), "extract", package, deeper}, 500000,
       "kvpack: cannot write " + deeper + "/KV03.131: File too large\n"},
      {"kvstamp stamp", {Tool("kvstamp"), "stamp", archive}, 30000, ""},
      {"kvstamp stamp", {Tool("kvstamp"), "stamp", archive}, 30000,
       "kvstamp: " + archive.string() + ": cannot be written: File too large\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(work_);
    fs::create_directory(work_);
    const bool stamping = c.argv[1] == "stamp";
    if (stamping) WriteText(archive, ReleaseZip());
    Start start{c.argv};
    start.file_size = c.limit;
    start.ignore_xfsz = !c.reason.empty();
    Ran ran = Run(start);
    if (c.reason.empty()) {
      EXPECT_EQ(SIGXFSZ, ran.signal) << c.what << ": " << ran.exit_code << " " << ran.err;
    } else {
      EXPECT_EQ(1, ran.exit_code) << c.what << ": " << ran.signal;
      EXPECT_EQ(c.reason, ran.err) << c.what;
    }
    EXPECT_EQ(stamping ? std::vector<std::string>{"KV-1070Z.ZIP"} : std::vector<std::string>{},
              Names(work_))
        << c.what << (c.reason.empty() ? " ended by SIGXFSZ" : " told");
    if (stamping) {
      EXPECT_TRUE(ReleaseZip() == ReadText(archive)) << c.what;
    }
  }
}

// "DEVICE:INODE" of a path, as the shim logs what it made durable.
std::string Identity(const fs::path& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// Every call of the tools interrupted every other time, every read and
// write cut to half of what was asked: each tool goes on to the end, and
// its work is exactly that of a clean run. Success is reported only once
// every file written and every folder that gained an entry are on the disk.
TEST_F(ToolRuns, InterruptedAndShortCallsGoOnAndSuccessIsDurable) {
  const fs::path clean = Package();
  const fs::path syncs = root_ / "syncs";
  auto shimmed = [&](std::vector<std::string> argv) {
    fs::remove(syncs);
    Start start{std::move(argv)};
    start.env = {"LD_PRELOAD=" KV_SHIM_PATH, "KV_SHIM_SYNCS=" + syncs.string(),
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
    return Run(start);
  };
  auto durable = [&](const std::vector<fs::path>& paths) {
    std::set<std::string> synced = Lines(ReadText(syncs));
    for (const fs::path& path : paths) EXPECT_EQ(1u, synced.count(Identity(path))) << path;
  };

  const fs::path package = work_ / "KV-1070Z.EXE";
  Ran built = shimmed({Tool("kvpack"), "build", stub_, payload_, package});
  ASSERT_EQ(0, built.exit_code) << built.err;
  EXPECT_TRUE(ReadText(clean) == ReadText(package));
  durable({package, work_});

  Ran listed = shimmed({Tool("kvpack"), "list", package});
  EXPECT_EQ(0, listed.exit_code) << listed.err;
  EXPECT_EQ(Run({{Tool("kvpack"), "list", clean}}).out, listed.out);

  const fs::path made = work_ / "made", back = made / "back";
  Ran extracted = shimmed({Tool("kvpack"), "extract", package, back});
  ASSERT_EQ(0, extracted.exit_code) << extracted.err;
  std::vector<fs::path> written = {back, made, work_};
  for (int n = 1; n <= kEntryCount; ++n) {
    EXPECT_TRUE(DemoPayload(n) == ReadText(back / PayloadFileName(n))) << n;
    written.push_back(back / PayloadFileName(n));
  }
  durable(written);

  const fs::path archive = work_ / "KV-1070Z.ZIP", plain = root_ / "KV-1070Z.ZIP";
  WriteText(archive, ReleaseZip());
  WriteText(plain, ReleaseZip());
  ASSERT_EQ(0, Run({{Tool("kvstamp"), "stamp", plain}}).exit_code);
  Ran stamped = shimmed({Tool("kvstamp"), "stamp", archive});
  ASSERT_EQ(0, stamped.exit_code) << stamped.err;
  EXPECT_TRUE(ReadText(plain) == ReadText(archive));
  durable({archive, work_});
  Ran checked = shimmed({Tool("kvstamp"), "check", archive});
  EXPECT_EQ(0, checked.exit_code) << checked.err;
  EXPECT_EQ("pass\n", checked.out);
}

// Every signal that ends a process, sent while each tool stands half way
// through its work (stopped at its first flush of a file): the tool dies of
// it, and its temporary file and the folders it made go with it. Where the
// file system has O_TMPFILE the temporary has no name at all, so that even
// SIGKILL, which no process may catch, leaves none; a named one (refused
// O_TMPFILE) stays after SIGKILL, and so do the folders that an extraction
// made: nothing is left running to remove them.
TEST_F(ToolRuns, AnEndingSignalLeavesNoTemporaryNorMadeFolder) {
  const fs::path package = Package();
  const fs::path archive = work_ / "KV-1070Z.ZIP";
  struct Job {
    const char* what;
    std::vector<std::string> argv;
    std::vector<std::string> kept;  // what stands under work_ after the signal
    std::vector<std::string> made;  // the folders the work made
  } jobs[] = {
      {"kvpack build", {Tool("kvpack"), "build", stub_, payload_, work_ / "KV-1070Z.EXE"}, {}, {}},
      {"kvpack extract", {Tool("kvpack"), "extract", package, work_ / "new" / "deeper"}, {}, {"new", "new/deeper"}},
      {"kvstamp stamp", {Tool("kvstamp"), "stamp", archive}, {"KV-1070Z.ZIP"}, {}},
  };
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
  signals.push_back(SIGKILL);
  for (bool named : {false, true}) {
    for (const Job& job : jobs) {
      for (int sig : signals) {
        SCOPED_TRACE(std::string(job.what) + (named ? ", named" : ", unnamed") + ", signal " + std::to_string(sig));
        fs::remove_all(work_);
        fs::create_directory(work_);
        if (!job.kept.empty()) WriteText(archive, ReleaseZip());
        Start start{job.argv};
        if (named) start.env.push_back("KV_SHIM_NO_TMPFILE=1");
        std::vector<std::string> meanwhile;
        Ran ran = RunStopped(start, sig, &meanwhile);
        ASSERT_EQ(sig, ran.signal) << ran.exit_code << " " << ran.err;
        // While it stood, the temporary had a name only the named way.
        std::vector<std::string> stood = job.kept;
        stood.insert(stood.end(), job.made.begin(), job.made.end());
        std::sort(stood.begin(), stood.end());
        if (named) {
          ASSERT_EQ(stood.size() + 1, meanwhile.size());
          EXPECT_EQ(1, std::count_if(meanwhile.begin(), meanwhile.end(), [](const std::string& name) {
                      return fs::path(name).filename().string().rfind('.', 0) == 0;
                    }));
        } else {
          EXPECT_EQ(stood, meanwhile);
        }
        std::vector<std::string> left = job.kept;
        if (sig == SIGKILL) left = named ? meanwhile : stood;
        EXPECT_EQ(left, Tree(work_));
        if (!job.kept.empty()) {
          EXPECT_TRUE(ReleaseZip() == ReadText(archive));
        }
      }
    }
  }
}

// As root among folders that another user (65534) may write: a sticky one
// as /tmp is, one that everyone may write, and one of root's alone. The
// other user's entries are never read, followed or written into.
class SharedFolders : public ToolRuns {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "these cases are about a run as root";
    ToolRuns::SetUp();
    for (const auto& [dir, mode] : {std::pair{sticky_, 01777}, {open_, 0777}, {private_, 0700}}) {
      fs::create_directory(dir);
      ASSERT_EQ(0, chmod(dir.c_str(), mode)) << dir;
    }
  }
  static void Theirs(const fs::path& path) { ASSERT_EQ(0, lchown(path.c_str(), kOther, kOther)) << path; }
  // A link of theirs at `at` to `target`.
  static void TheirLink(const fs::path& target, const fs::path& at) {
    fs::create_symlink(target, at);
    Theirs(at);
  }

  static const uid_t kOther = 65534;
  fs::path sticky_ = root_ / "sticky", open_ = root_ / "open", private_ = root_ / "root-only";
};

const char kOthersEntry[] = "another user's entry in a sticky folder that others may write";
const char kOthersLink[] = "another user's link in a folder that others may write";

// The payload in a sticky folder with another user's KV.EXE in it: beside
// root's own kv.exe, root's is packed (case twins: ours or root's win);
// alone, it is refused, as are their link to the stub, their folder for the
// payload and their folder for the package.
TEST_F(SharedFolders, BuildTakesNoOtherUsersEntry) {
  const fs::path payload = sticky_ / "payload", output = work_ / "KV-1070Z.EXE";
  const std::string evil = "not the release's program\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> argv;
    std::string err;  // empty: built, with root's own KV.EXE
  } cases[] = {
      {"their KV.EXE beside root's kv.exe",
       [&] {
         fs::rename(payload / "KV.EXE", payload / "kv.exe");
         WriteText(payload / "KV.EXE", evil);
         Theirs(payload / "KV.EXE");
       },
       {Tool("kvpack"), "build", stub_, payload, output}, ""},
      {"their KV.EXE alone",
       [&] {
         WriteText(payload / "KV.EXE", evil);
         Theirs(payload / "KV.EXE");
       },
       {Tool("kvpack"), "build", stub_, payload, output},
       "kvpack: cannot read " + (payload / "KV.EXE").string() + ": " + kOthersEntry + "\n"},
      {"their link to a payload folder",
       [&] { TheirLink(payload, sticky_ / "theirs"); },
       {Tool("kvpack"), "build", stub_, sticky_ / "theirs", output},
       "kvpack: cannot read payload directory " + (sticky_ / "theirs").string() + ": " + kOthersEntry + "\n"},
      {"their link to the stub in a folder everyone may write",
       [&] { TheirLink(stub_, open_ / "kvinstall"); },
       {Tool("kvpack"), "build", open_ / "kvinstall", payload, output},
       (open_ / "kvinstall").string() + ": cannot read " + (open_ / "kvinstall").string() + ": " + kOthersLink},
      {"their folder for the package",
       [&] {
         fs::create_directory(sticky_ / "out");
         Theirs(sticky_ / "out");
       },
       {Tool("kvpack"), "build", stub_, payload, sticky_ / "out" / "KV-1070Z.EXE"},
       "kvpack: cannot create " + (sticky_ / "out" / "KV-1070Z.EXE").string() + ": " + kOthersEntry + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& dir : {work_, sticky_, open_}) {
      for (const std::string& name : Names(dir)) fs::remove_all(dir / name);
    }
    fs::copy(payload_, payload);
    ASSERT_EQ(0, chmod(payload.c_str(), 01777));
    c.make();
    Ran ran = Run({c.argv});
    if (c.err.empty()) {
      ASSERT_EQ(0, ran.exit_code) << ran.err;
      ASSERT_EQ(0, Run({{Tool("kvpack"), "extract", output, root_ / "back"}}).exit_code);
      EXPECT_TRUE(DemoPayload(1) == ReadText(root_ / "back" / "KV.EXE"));
      fs::remove_all(root_ / "back");
    } else {
      EXPECT_EQ(1, ran.exit_code) << ran.signal;
      EXPECT_NE(std::string::npos, ran.err.find(c.err)) << ran.err;
      EXPECT_EQ(std::vector<std::string>{}, Names(work_));
      EXPECT_FALSE(fs::exists(sticky_ / "out" / "KV-1070Z.EXE"));
    }
  }
}

// Their link to root's archive in a root-only folder is not followed, in a
// sticky folder nor in one that everyone may write, at the end of the path
// nor on the way: the archive keeps its own comment. Root's own link in the
// sticky folder is followed.
TEST_F(SharedFolders, StampFollowsNoOtherUsersLink) {
  const fs::path archive = private_ / "KV-1070Z.ZIP";
  ZipLayout commented;
  commented.comment = "root's own comment";
  const std::string release = ZipArchive({{"KV-1070Z.EXE", RandomBytes(4000, 3)}}, commented);
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path named;
    std::string err;  // empty: stamped
  } cases[] = {
      {"their link in the sticky folder", [&] { TheirLink(archive, sticky_ / "KV-1070Z.ZIP"); },
       sticky_ / "KV-1070Z.ZIP", kOthersEntry},
      {"their link in a folder everyone may write", [&] { TheirLink(archive, open_ / "KV-1070Z.ZIP"); },
       open_ / "KV-1070Z.ZIP", kOthersLink},
      {"their link to the folder", [&] { TheirLink(private_, sticky_ / "dir"); }, sticky_ / "dir" / "KV-1070Z.ZIP",
       kOthersEntry},
      {"root's own link in the sticky folder", [&] { fs::create_symlink(archive, sticky_ / "KV-1070Z.ZIP"); },
       sticky_ / "KV-1070Z.ZIP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& dir : {sticky_, open_}) {
      for (const std::string& name : Names(dir)) fs::remove(dir / name);
    }
    WriteText(archive, release);
    c.make();
    Ran ran = Run({{Tool("kvstamp"), "stamp", c.named}});
    if (c.err.empty()) {
      EXPECT_EQ(0, ran.exit_code) << ran.err;
      EXPECT_EQ("pass\n", Run({{Tool("kvstamp"), "check", archive}}).out);
      continue;
    }
    EXPECT_EQ(1, ran.exit_code) << ran.signal;
    EXPECT_EQ("kvstamp: " + c.named.string() + ": cannot be read: " + c.err + "\n", ran.err);
    EXPECT_TRUE(release == ReadText(archive));
    EXPECT_EQ(std::vector<std::string>{"KV-1070Z.ZIP"}, Names(private_));
    EXPECT_EQ("fail\n", Run({{Tool("kvstamp"), "check", c.named}}).out);
  }
}

// Their link to a root-only folder, or their own folder, is no folder to
// unpack into: nothing is written there, nothing is made there.
TEST_F(SharedFolders, ExtractWritesIntoNoOtherUsersFolder) {
  const fs::path package = Package();
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path named;
    std::string err;
  } cases[] = {
      {"their link in the sticky folder", [&] { TheirLink(private_, sticky_ / "out"); }, sticky_ / "out",
       kOthersEntry},
      {"their link in a folder everyone may write", [&] { TheirLink(private_, open_ / "out"); }, open_ / "out",
       kOthersLink},
      {"their link on the way", [&] { TheirLink(private_, sticky_ / "out"); }, sticky_ / "out" / "deeper",
       kOthersEntry},
      {"their folder in the sticky folder",
       [&] {
         fs::create_directory(sticky_ / "out");
         Theirs(sticky_ / "out");
       },
       sticky_ / "out", kOthersEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& dir : {sticky_, open_}) {
      for (const std::string& name : Names(dir)) fs::remove_all(dir / name);
    }
    c.make();
    Ran ran = Run({{Tool("kvpack"), "extract", package, c.named}});
    EXPECT_EQ(1, ran.exit_code) << ran.signal;
    EXPECT_EQ("kvpack: cannot make " + c.named.string() + ": " + c.err + "\n", ran.err);
    EXPECT_EQ(std::vector<std::string>{}, Tree(private_));
    if (fs::is_directory(fs::symlink_status(sticky_ / "out"))) {
      EXPECT_EQ(std::vector<std::string>{}, Tree(sticky_ / "out"));
    }
  }
}

// What `cmake --install` puts under DESTDIR, at the prefix asked for: the
// two tools and their manual pages, nothing else, the tools ready to run.
TEST_F(ToolRuns, InstallPutsTheToolsAndTheirPagesUnderDestdir) {
  const fs::path dest = root_ / "dest";
  Ran installed = Run({{"env", "DESTDIR=" + dest.string(), KV_CMAKE, "--install", KV_TOOLS_DIR,
                        "--prefix", "/opt/kv"}});
  ASSERT_EQ(0, installed.exit_code) << installed.err;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dest))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dest));
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"opt/kv/bin/kvpack", "opt/kv/bin/kvstamp",
                                      "opt/kv/share/man/man1/kvpack.1",
                                      "opt/kv/share/man/man1/kvstamp.1"}),
            files);
  for (const char* tool : {"kvpack", "kvstamp"}) {
    Ran version = Run({{(dest / "opt/kv/bin" / tool).string(), "--version"}});
    EXPECT_EQ(0, version.exit_code) << tool;
    EXPECT_EQ(std::string(tool) + " (K'Varrel release tools) 1070\n", version.out);
    const std::string page = std::string(tool) + ".1";
    EXPECT_TRUE(ReadText(fs::path(KV_MAN_DIR) / page) ==
                ReadText(dest / "opt/kv/share/man/man1" / page))
        << page;
  }
}

// A small file system of its own, in a mount namespace of its own.
class FullDisk : public ToolRuns {
 protected:
  void SetUp() override {
    ToolRuns::SetUp();
    disk_ = work_ / "disk";
    fs::create_directory(disk_);
    Ran probe = Run({{"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs " + Quoted(disk_)}});
    if (probe.exit_code != 0) GTEST_SKIP() << "no tmpfs of our own can be mounted: " << probe.err;
  }

  static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  // `command` runs on a file system of `size` at disk_; then the disk's
  // names are listed.
  Ran OnFullDisk(const std::string& size, const std::string& command) {
    return Run({{"unshare", "-m", "sh", "-c",
                 "mount -t tmpfs -o size=" + size + " tmpfs " + Quoted(disk_) + " && " + command +
                     "; echo \"exit $?\"; ls -A " + Quoted(disk_)}});
  }

  fs::path disk_;
};

TEST_F(FullDisk, IsReportedWithItsReason) {
  const fs::path archive = root_ / "KV-1070Z.ZIP";
  WriteText(archive, ReleaseZip(200000));  // fits once, not twice
  const fs::path on_disk = disk_ / "KV-1070Z.ZIP";
  Ran stamp = OnFullDisk("256k", "cp " + Quoted(archive) + " " + Quoted(disk_) + " && " +
                                     Tool("kvstamp") + " stamp " + Quoted(on_disk));
  EXPECT_EQ("exit 1\nKV-1070Z.ZIP\n", stamp.out);
  EXPECT_EQ("kvstamp: " + on_disk.string() + ": cannot be written: No space left on device\n",
            stamp.err);

  const fs::path package = disk_ / "KV-1070Z.EXE";
  Ran build = OnFullDisk("1m", Tool("kvpack") + " build " + Quoted(stub_) + " " + Quoted(payload_) +
                                   " " + Quoted(package));
  EXPECT_EQ("exit 1\n", build.out);
  EXPECT_EQ("kvpack: cannot write " + package.string() + ": No space left on device\n", build.err);
}

}  // namespace
}  // namespace kv
