#include "tools/stamp.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integrity/check_sums.h"
#include "tests/support/temp_dir.h"
#include "tools/test_swapper.h"
#include "tools/test_zip.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool UnzipTests(const fs::path& path) {
  return std::system(("unzip -tqq " + Quoted(path) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Hex(long long value, int digits) {
  char text[24];
  snprintf(text, sizeof text, "%0*llX", digits, value);
  return text;
}

std::string ReleaseZip(unsigned seed, const ZipLayout& layout = {}) {
  return ZipArchive({{"KV.EXE", RandomBytes(40000, seed)},
                     {"KVHELP.TXT", std::string(20000, 'k') + "Varrel\r\n"}},
                    layout);
}

// What stamping refused, or "" when it was done.
std::string Stamp(const fs::path& archive) {
  std::string err;
  return StampArchive(archive, &err) ? "" : err;
}

class StampTest : public ::testing::Test {
 protected:
  fs::path Archive() const { return dir_ / "KV-1070Z.ZIP"; }

  void MakeRelease(unsigned seed = 1) { WriteFile(Archive(), ReleaseZip(seed)); }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  int Run(const std::vector<std::string>& args, std::string* out = nullptr,
          std::string* err = nullptr) {
    std::vector<const char*> argv = {"kvstamp"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out_text, err_text;
    int code = KvstampMain(static_cast<int>(argv.size()), argv.data(), out_text, err_text);
    if (out) *out = out_text.str();
    if (err) *err = err_text.str();
    return code;
  }

  kvtest::TempDir scratch_{"kvstamp"};
  fs::path dir_ = scratch_.path();
};

TEST_F(StampTest, StampedArchiveEndsInItsRecordAndStaysAValidZip) {
  MakeRelease();
  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(Archive(), perms);
  EXPECT_EQ("", Stamp(Archive()));
  EXPECT_EQ(perms, fs::status(Archive()).permissions());
  std::string bytes = ReadFile(Archive());
  size_t size = bytes.size();
  EXPECT_EQ(std::string("\x46\x00", 2), bytes.substr(size - 72, 2));  // the comment's length
  std::string record = bytes.substr(size - 70);
  EXPECT_EQ("KVRL:" + Hex(size - 70, 5), record.substr(0, 10));
  EXPECT_EQ(" K'Varrel release 1070 integrity record 1992", record.substr(26));
  for (char c : record.substr(10, 16)) EXPECT_TRUE(isxdigit(c) && !islower(c)) << record;

  EXPECT_TRUE(ArchivePasses(Archive()));
  std::string out;
  EXPECT_EQ(0, Run({"check", Archive()}, &out));
  EXPECT_EQ("pass\n", out);
  EXPECT_TRUE(UnzipTests(Archive()));
  EXPECT_EQ(std::set<std::string>{"KV-1070Z.ZIP"}, Names());
}

// Stamping rewrites nothing but the comment and its length: whatever stands
// before them is the archive's own business. (End signatures in the old
// comment mislead unzip; once the record has replaced it, unzip is content.)
TEST_F(StampTest, OnlyTheCommentChanges) {
  std::string signatures = "PK\x05\x06 no end record" + std::string("PK\x05\x06", 4);
  struct Case {
    const char* what;
    std::string archive;  // empty: made by the zip program from a pipe
  } cases[] = {
      {"a 5000-byte program in front of the archive", ReleaseZip(2, {RandomBytes(5000, 9), false, ""})},
      {"streamed entries with data descriptors", ReleaseZip(3, {"", true, ""})},
      {"a foreign comment holding end signatures", ReleaseZip(4, {"", false, signatures})},
      {"ZIP64 end records and data descriptors, as zip writes into a pipe", ""},
  };
  for (const Case& c : cases) {
    if (c.archive.empty()) {
      WriteFile(dir_ / "KV.EXE", RandomBytes(30000, 5));
      ASSERT_EQ(0, std::system(("cd " + Quoted(dir_) + " && zip -q - KV.EXE | cat > KV-1070Z.ZIP")
                                   .c_str()));
      fs::remove(dir_ / "KV.EXE");
    } else {
      WriteFile(Archive(), c.archive);
    }
    std::string before = ReadFile(Archive());
    ASSERT_EQ("", Stamp(Archive())) << c.what;
    std::string after = ReadFile(Archive());
    size_t kept = after.size() - 72;
    EXPECT_TRUE(before.compare(0, kept, after, 0, kept) == 0) << c.what;
    EXPECT_EQ(std::string("\x46\x00", 2), after.substr(kept, 2)) << c.what;
    EXPECT_TRUE(ArchivePasses(Archive())) << c.what;
    EXPECT_TRUE(UnzipTests(Archive())) << c.what;
    EXPECT_EQ(std::set<std::string>{"KV-1070Z.ZIP"}, Names()) << c.what;
  }
}

TEST_F(StampTest, AnyCoveredByteChangedFails) {
  MakeRelease();
  ASSERT_EQ("", Stamp(Archive()));
  std::string stamped = ReadFile(Archive());
  size_t size = stamped.size();
  struct Case {
    size_t offset;
    bool passes;
  } cases[] = {{0, false},        {size / 2, false}, {size - 73, false},  // the last covered byte
               {size - 72, true}, {size - 71, true},                      // the length field
               {size - 1, true}};
  for (const Case& c : cases) {
    std::string changed = stamped;
    changed[c.offset] ^= 0x20;
    WriteFile(Archive(), changed);
    EXPECT_EQ(c.passes, ArchivePasses(Archive())) << c.offset;
  }
}

TEST_F(StampTest, StampingAgainReplacesTheRecord) {
  MakeRelease(1);
  ASSERT_EQ("", Stamp(Archive()));
  std::string first = ReadFile(Archive());
  ASSERT_EQ("", Stamp(Archive()));
  EXPECT_EQ(first, ReadFile(Archive()));

  // A new entry keeps the old comment, which no longer matches.
  std::string old_record = first.substr(first.size() - 70);
  WriteFile(Archive(), ZipArchive({{"KV.EXE", RandomBytes(40000, 1)}, {"NEW.TXT", "new"}},
                                  {"", false, old_record}));
  EXPECT_FALSE(ArchivePasses(Archive()));
  ASSERT_EQ("", Stamp(Archive()));
  EXPECT_TRUE(ArchivePasses(Archive()));
  EXPECT_NE(old_record, ReadFile(Archive()).substr(ReadFile(Archive()).size() - 70));
}

// The five digits of the length field hold at most 1048573 covered bytes.
TEST_F(StampTest, CoveredLengthLimit) {
  std::string small = RandomBytes(1000, 2);
  WriteFile(Archive(), ZipArchive({{"BIG.BIN", small}}));
  ASSERT_EQ("", Stamp(Archive()));
  size_t overhead = ReadFile(Archive()).size() - small.size();

  WriteFile(Archive(), ZipArchive({{"BIG.BIN", RandomBytes(kMaxRecordCovered + 72 - overhead, 3)}}));
  ASSERT_EQ("", Stamp(Archive()));
  std::string bytes = ReadFile(Archive());
  EXPECT_EQ(size_t{kMaxRecordCovered} + 72, bytes.size());
  EXPECT_EQ("FFFFF", bytes.substr(bytes.size() - 65, 5));
  EXPECT_TRUE(ArchivePasses(Archive()));

  WriteFile(Archive(), ZipArchive({{"BIG.BIN", RandomBytes(kMaxRecordCovered + 73 - overhead, 4)}}));
  std::string before = ReadFile(Archive());
  std::string err;
  EXPECT_EQ(1, Run({"stamp", Archive()}, nullptr, &err));
  EXPECT_NE(std::string::npos, err.find("too large")) << err;
  EXPECT_EQ(before, ReadFile(Archive()));
  EXPECT_EQ(std::set<std::string>{"KV-1070Z.ZIP"}, Names());
}

uint32_t LeAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The 22 bytes of an end record of one disk.
std::string EndRecord(uint16_t entries, uint32_t central_size, uint32_t central_at,
                      uint16_t comment_length) {
  std::string end = std::string("PK\x05\x06\0\0\0\0", 8);
  PutLe(&end, entries, 2);
  PutLe(&end, entries, 2);
  PutLe(&end, central_size, 4);
  PutLe(&end, central_at, 4);
  PutLe(&end, comment_length, 2);
  return end;
}

// A ZIP64 locator that points past the end of the file, before an end
// record full of ZIP64 markers.
std::string LostZip64(const std::string& body) {
  std::string locator = "PK\x06\x07" + std::string(4, '\0');
  PutLe(&locator, 0x7FFFFFF0, 4);
  PutLe(&locator, 0, 4);
  PutLe(&locator, 1, 4);
  return body + locator + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0);
}

// Every refusal is one line on standard error and leaves the file as it was.
TEST_F(StampTest, RefusalsLeaveTheFileAsItWas) {
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  std::string release = ReleaseZip(1);
  std::string body = release.substr(0, release.size() - 22);  // without its end record
  std::string past_the_end = release;
  past_the_end[release.size() - 2] = 0x30;
  // A comment that is an end record itself, and one that fits the file as
  // well as the real one: its directory, 22 bytes longer, starts at the
  // same place.
  uint32_t central_size = LeAt(release, release.size() - 10);
  std::string end_in_comment = release;
  end_in_comment[release.size() - 2] = 22;
  end_in_comment += EndRecord(2, central_size + 22, LeAt(release, release.size() - 6), 0);
  struct Case {
    const char* what;
    std::string bytes;
    fs::perms perms;
    const char* reason;
  } cases[] = {
      {"random bytes", RandomBytes(5000, 5), rw, "not a ZIP archive"},
      {"empty file", "", rw, "not a ZIP archive"},
      {"no files", EndRecord(0, 0, 0, 0), rw, "holds no files"},
      {"a comment length past the end", past_the_end, rw, "not a ZIP archive"},
      {"the end record cut short", release.substr(0, release.size() - 1), rw, "not a ZIP archive"},
      {"a central directory beyond its end record", body + EndRecord(2, 80000, 0, 0), rw,
       "not a ZIP archive"},
      {"a ZIP64 locator pointing past the file", LostZip64(body), rw, "not a ZIP archive"},
      {"two end records that both fit", end_in_comment, rw, "more than one end record"},
      {"read-only", release, fs::perms::owner_read | fs::perms::group_read, "read-only"},
  };
  for (const Case& c : cases) {
    WriteFile(Archive(), c.bytes);
    fs::permissions(Archive(), c.perms);
    std::set<std::string> names = Names();
    std::string out, err;
    EXPECT_EQ(1, Run({"stamp", Archive()}, &out, &err)) << c.what;
    EXPECT_EQ("", out) << c.what;
    EXPECT_EQ(0u, err.rfind("kvstamp: " + Archive().string() + ": ", 0)) << c.what << ": " << err;
    EXPECT_NE(std::string::npos, err.find(c.reason)) << c.what << ": " << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.what;
    EXPECT_EQ(names, Names()) << c.what;
    EXPECT_TRUE(c.bytes == ReadFile(Archive())) << c.what;
    EXPECT_EQ(c.perms, fs::status(Archive()).permissions()) << c.what;
    fs::permissions(Archive(), rw);
  }
  fs::remove(Archive());
  std::string err;
  EXPECT_EQ(1, Run({"stamp", Archive()}, nullptr, &err));
  EXPECT_NE(std::string::npos, err.find("cannot be read")) << err;
  EXPECT_EQ(std::set<std::string>{}, Names());
}

// The tools read host files by their host names: neither the length nor the
// characters of a name are the installer's business here.
TEST_F(StampTest, AnyHostPathWorks) {
  const fs::path deep = dir_ / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
  fs::create_directories(deep);
  for (const fs::path& path : {deep / "KV-1070Z.ZIP", dir_ / "\xe2\x82\xac-1070Z.ZIP",
                               dir_ / "\xff\xfe-1070Z.ZIP"}) {
    WriteFile(path, ReleaseZip(6));
    EXPECT_EQ("", Stamp(path)) << path;
    std::string out;
    EXPECT_EQ(0, Run({"check", path}, &out)) << path;
    EXPECT_EQ("pass\n", out) << path;
  }
}

TEST_F(StampTest, DirectoryIsNoArchive) {
  fs::create_directory(Archive());
  std::string err;
  EXPECT_EQ(1, Run({"stamp", Archive()}, nullptr, &err));
  EXPECT_NE(std::string::npos, err.find("not a regular file")) << err;
  std::string out;
  EXPECT_EQ(1, Run({"check", Archive()}, &out));
  EXPECT_EQ("fail\n", out);
}

TEST_F(StampTest, CheckFailsWhatWasNeverStamped) {
  MakeRelease();
  std::string out;
  EXPECT_EQ(1, Run({"check", Archive()}, &out));
  EXPECT_EQ("fail\n", out);
  EXPECT_EQ(1, Run({"check", (dir_ / "NONE.ZIP").string()}, &out));
  EXPECT_EQ("fail\n", out);
}

TEST_F(StampTest, UsageErrors) {
  const std::string every = "usage: kvstamp stamp|check ...; see kvstamp --help\n";
  const std::string stamp = "usage: kvstamp stamp ARCHIVE\n";
  const std::pair<std::vector<std::string>, std::string> usages[] = {
      {{}, every},
      {{"stamp"}, stamp},
      {{"check"}, "usage: kvstamp check ARCHIVE\n"},
      {{"sign", "A.ZIP"}, every},
      {{"stamp", "A.ZIP", "B.ZIP"}, stamp},
  };
  for (const auto& [args, line] : usages) {
    std::string out, err;
    EXPECT_EQ(2, Run(args, &out, &err)) << args.size();
    EXPECT_EQ("", out);
    EXPECT_EQ(line, err);
  }
}

// Another user who may write the archive's folder swaps the name of the
// temporary copy for a link to a file of root's, over and over, while root
// stamps the archive again and again. Whatever the timing, the linked file
// keeps its owner, its mode and its contents.
TEST_F(StampTest, ASwappedCopyPassesNothingOnToALinkedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to stamp an archive of another user";
  MakeRelease();
  ASSERT_EQ("", Stamp(Archive()));
  // A stamped archive, so that a check through the link passes too.
  fs::create_directory(dir_ / "root");
  const fs::path target = dir_ / "root" / "TARGET.ZIP";
  fs::copy_file(Archive(), target);
  ASSERT_EQ(0, chmod(target.c_str(), 0600));
  const std::string contents = ReadFile(target);
  ASSERT_EQ(0, chown(Archive().c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod(Archive().c_str(), 0664));

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path link = dir_ / "link";
    while (!stop) {
      DIR* dir = opendir(dir_.c_str());
      while (struct dirent* entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "root" || name == "link" || name == "KV-1070Z.ZIP")
          continue;
        if (symlink(target.c_str(), link.c_str()) == 0) rename(link.c_str(), (dir_ / name).c_str());
      }
      if (dir) closedir(dir);
    }
  });
  // Stopped and joined on every way out of the case, an assertion's too: a
  // thread still joinable at its end would end the whole run.
  struct Join {
    std::atomic<bool>* stop;
    std::thread* thread;
    void operator()() {
      *stop = true;
      if (thread->joinable()) thread->join();
    }
    ~Join() { (*this)(); }
  } join{&stop, &swapper};
  struct stat st = {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    Stamp(Archive());
    ASSERT_EQ(0, stat(target.c_str(), &st));
    if (st.st_uid != 0 || (st.st_mode & 07777) != 0600) break;
  }
  join();
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(contents, ReadFile(target));
}

// A link that is named leads to the archive, step by step from the folder
// holding it: the stamped copy takes the place of the file, and the links
// stay links. A loop of links is refused.
TEST_F(StampTest, ANamedLinkIsFollowedToTheFileItself) {
  fs::create_directories(dir_ / "real" / "deeper");
  const fs::path file = dir_ / "real" / "deeper" / "KV-1070Z.ZIP";
  WriteFile(file, ReleaseZip(9));
  fs::create_symlink("deeper/KV-1070Z.ZIP", dir_ / "real" / "NEAR.ZIP");
  fs::create_symlink(dir_ / "real" / "NEAR.ZIP", dir_ / "FAR.ZIP");
  ASSERT_EQ("", Stamp(dir_ / "FAR.ZIP"));
  EXPECT_TRUE(ArchivePasses(file));
  EXPECT_TRUE(fs::is_symlink(dir_ / "FAR.ZIP"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "real" / "NEAR.ZIP"));
  EXPECT_EQ(std::set<std::string>{"KV-1070Z.ZIP"}, [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "real" / "deeper"))
      names.insert(entry.path().filename());
    return names;
  }());

  fs::create_symlink("LOOP.ZIP", dir_ / "LOOP.ZIP");
  std::string err = Stamp(dir_ / "LOOP.ZIP");
  EXPECT_NE(std::string::npos, err.find("cannot be read")) << err;
}

// The copy takes the archive's permissions, never its set-ID or sticky bits:
// the owner of an archive of mode 04777 would otherwise get a program that
// runs as them from whoever stamps it.
TEST_F(StampTest, TheCopyNeverTakesSetIdOrStickyBits) {
  for (mode_t mode : {04777, 02755, 01644, 06750}) {
    MakeRelease();
    ASSERT_EQ(0, chmod(Archive().c_str(), mode));
    ASSERT_EQ("", Stamp(Archive())) << std::oct << mode;
    struct stat st;
    ASSERT_EQ(0, stat(Archive().c_str(), &st));
    EXPECT_EQ(mode & 0777, st.st_mode & 07777) << std::oct << mode;
  }
}

// Another user owns the archive (mode 04777) in a folder of a folder that
// they may write, and swaps that folder with a link to a folder only root
// may write while root stamps the archive again and again. Whatever the
// timing, nothing comes to stand in root's folder: the copy is made and put
// in place in the folder that the archive was opened in.
TEST_F(StampTest, ASwappedFolderNeverMovesTheCopyElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to stamp an archive of another user";
  const fs::path shared = dir_ / "shared", sub = shared / "sub", link = shared / "link";
  const fs::path root_only = dir_ / "root-only";
  fs::create_directories(sub);
  fs::create_directory(root_only);
  ASSERT_EQ(0, chmod(shared.c_str(), 0777));
  ASSERT_EQ(0, chmod(root_only.c_str(), 0700));
  ASSERT_EQ(0, symlink(root_only.c_str(), link.c_str()));
  const fs::path archive = sub / "KV-1070Z.ZIP";
  WriteFile(archive, ReleaseZip(8));
  ASSERT_EQ(0, chown(archive.c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod(archive.c_str(), 04777));

  int tries = 0, stamped = 0;
  long swaps = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline && fs::is_empty(root_only)) {
    Swapper swapper(sub, link);
    stamped += Stamp(archive).empty();
    swapper.Stop();
    swaps += swapper.swaps();
    ++tries;
  }
  EXPECT_TRUE(fs::is_empty(root_only)) << "after " << tries << " tries";
  EXPECT_LT(0, stamped) << "no try got through in " << tries;
  EXPECT_LT(0, swaps);
  struct stat st;
  ASSERT_EQ(0, stat(archive.c_str(), &st));
  EXPECT_EQ(65534u, st.st_uid);
  EXPECT_EQ(0777u, st.st_mode & 07777);
}

}  // namespace
}  // namespace kv
